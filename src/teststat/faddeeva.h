/*
 * The Faddeeva function w(z) = exp(-z^2) erfc(-iz), from libcerf.
 *
 * libcerf's w_of_z takes and returns a C99 `double _Complex`, which C++
 * does not have; faddeeva.c is the one C file that calls it, and hands the
 * real and imaginary parts over as plain doubles.  libcerf computes w with
 * a relative error of about 1e-13 or better over the whole plane (the
 * quadratures that use it budget 1e-13 for it, and the native tests check
 * it against an independent integral).
 */
#ifndef LINSPLIT_TESTSTAT_FADDEEVA_H
#define LINSPLIT_TESTSTAT_FADDEEVA_H

#ifdef __cplusplus
extern "C" {
#endif

/* w(x + iy) into *re and *im. */
void linsplit_faddeeva_w(double x, double y, double *re, double *im);

#ifdef __cplusplus
}
#endif

#endif
