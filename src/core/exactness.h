/*
 * The conditions under which every result of this library is reproducible
 * bit for bit, refused at compile time where the compiler can tell.
 *
 * The kernels rely on IEEE-754 binary64 arithmetic, rounded to nearest, with
 * every product and every sum rounded on its own (no fused multiply-add, no
 * reassociation, no wider intermediates), and on NaN and signed zeros
 * behaving as IEEE-754 says.  Contraction into fused multiply-adds has no
 * macro to test; ./configure refuses a compiler that cannot turn it off, and
 * checks that the flag it found really does.
 */
#ifndef LINSPLIT_CORE_EXACTNESS_H
#define LINSPLIT_CORE_EXACTNESS_H

#include <cfloat>

#if defined(__FAST_MATH__)
#error                                                                                             \
    "linsplit must not be compiled with -ffast-math: it changes the rounding of sums and products"
#endif
#if defined(__ASSOCIATIVE_MATH__)
#error "linsplit must not be compiled with -fassociative-math: it reorders sums"
#endif
#if defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__
#error "linsplit must not be compiled with -ffinite-math-only: missing values are NaNs"
#endif
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD != 0
#error                                                                                             \
    "linsplit needs FLT_EVAL_METHOD == 0: every double operation rounded to double (SSE2, not x87)"
#endif
#if defined(__GCC_IEC_559) && __GCC_IEC_559 < 1
#error "linsplit needs IEEE-754 arithmetic, which these compiler flags give up"
#endif

static_assert(sizeof(double) == 8 && DBL_MANT_DIG == 53 && DBL_MAX_EXP == 1024,
              "linsplit needs IEEE-754 binary64 doubles");

#endif
