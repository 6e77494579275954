/*
 * Node tests under a design: double case weights, blocks and a subset
 * (design.h), by the test of test_entry.h on the records of
 * linstat/record.h (double weights) or linstat/block_record.h (blocks).
 *
 *   R_LinstatTest_design(x, select, y, weights, subset, block, statistic,
 *                        alternative, distribution, B, abseps, maxpts)
 *
 * returns R_LinstatTest's 5 x length(x) matrix (log p in row 5).  Whole-number weights
 * without blocks give R_LinstatTest's (and R_LinstatTest_subset's) results
 * bit for bit under the same seed; permutations need whole-number weights
 * and shuffle within blocks.
 */
#include "design.h"
#include "r_host.h"
#include "test_entry.h"

#include "../linstat/block_record.h"

using namespace linsplit;

namespace {

// The record of a variable under a design (design.h): double weights, and
// blocks when the design has them.
struct DesignFormer final : RecordFormer {
    const DesignVariable &dv;
    const Design &d;
    const Names &nm;
    RecordMoments moments;
    BlockMoments block_moments{nullptr, 0};

    DesignFormer(const DesignVariable &dv_, const Design &d_, const Names &nm_)
        : dv(dv_), d(d_), nm(nm_) {}

    void form(bool variances_only, double *T, double *E, double *V, double *scale) override {
        const Prepared &v = dv.v;
        const int p = v.x.p, q = v.q;
        const Blocks b{d.codes, d.nblocks};
        const std::size_t doubles = d.codes != nullptr
                                        ? block_record_work_doubles(p, q, d.nblocks, false) +
                                              block_moments_doubles(d.nblocks)
                                    : variances_only ? record_variances_work_doubles(p, q)
                                                     : record_moments_work_doubles(p, q, v.n);
        double *work = scratch_unset<double>(static_cast<std::int64_t>(doubles));
        dv.with_weights([&](const auto *w, auto total) {
            with_interrupts(nm.fn, [&](Pace *pace) {
                if (d.codes != nullptr)
                    return blocked_record_variances(
                        v.x, d.y, q, w, dv.total, b, v.n, T, E, V, work, scale,
                        variances_only ? nullptr : &block_moments, pace);
                if (variances_only)
                    return linstat_record_variances(v.x, d.y, q, w, total, v.n, T, E, V, work,
                                                    scale, pace);
                return linstat_record_moments(v.x, d.y, q, w, total, v.n, T, E, V, work, &moments,
                                              scale, pace);
            });
        });
    }
    void covariance(const int *index, int k, double *S) override {
        if (d.codes == nullptr) return covariance_block(moments, index, k, S);
        double *scratch = scratch_unset<double>(static_cast<std::int64_t>(k) * k);
        blocked_covariance(block_moments, index, k, S, scratch);
    }
    PermutationProblem problem(const double *T, const double *E, Variances var) override {
        const int *units = permutation_units(dv, d, nm.fn);
        PermutationProblem pb{dv.v.x, d.y, dv.v.q, units,   dv.v.n, static_cast<int>(dv.total),
                              T,      E,   var,    nullptr, {},     0,
                              0};
        pb.blocks = d.codes;
        pb.nblocks = d.nblocks;
        return pb;
    }
};

} // namespace

extern "C" {

// The tests under a design: weights of either type, blocks, a subset
// (design.h).  Asymptotic tests take any weights; permutations need whole
// ones, and permute within the blocks.
SEXP R_LinstatTest_design(SEXP x, SEXP select, SEXP y, SEXP weights, SEXP subset, SEXP block,
                          SEXP statistic, SEXP alternative, SEXP distribution, SEXP B, SEXP abseps,
                          SEXP maxpts) {
    const char *fn = "R_LinstatTest_design";
    check_list(fn, x, select);
    const TestRequest asked =
        read_request(fn, statistic, alternative, distribution, B, abseps, maxpts);
    const void *vmax = vmaxget();
    const Design d = read_design(fn, y, weights, subset, block);
    check_design_responses(d, fn);
    const R_xlen_t nvar = XLENGTH(x);
    const int *sel = LOGICAL(select);
    SEXP ans = PROTECT(new_tests(nvar, test_rows));
    double *out = REAL(ans);
    for (R_xlen_t i = 0; i < nvar; i++) {
        if (sel[i] == 0) continue;
        R_CheckUserInterrupt();
        const void *vmax_i = vmaxget();
        const Names nm = names_for(fn, static_cast<int>(i + 1), false);
        const DesignVariable dv = design_variable(VECTOR_ELT(x, i), y, d, nm, INT32_MAX);
        check_design_variable(dv, d, nm);
        if (asked.permute) permutation_units(dv, d, fn);
        DesignFormer former(dv, d, nm);
        test_formed(former, dv.v.x.p, dv.v.q, dv.total, nm, asked, out + test_rows * i, nullptr);
        UNPROTECT(dv.v.protected_count);
        vmaxset(vmax_i);
    }
    UNPROTECT(1);
    vmaxset(vmax);
    return ans;
}

} // extern "C"
