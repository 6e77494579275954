/*
 * The embedded R session, the loaded library and the guarded calls.
 *
 *   linsplit_native_tests [path/to/linsplit.so] [gtest flags]
 *
 * Without a path argument the library is taken from LINSPLIT_SO.  R_HOME
 * must name the R installation (R RHOME) unless it was fixed at build time.
 */
#include "harness.h"

#include "../common/r_objects.h"

#include <Rembedded.h>
#include <Rinterface.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

Library lib;
std::string library_path;

namespace harness {

// The index at which the next PROTECT would land: the depth of R's
// protection stack, read through the public API.
int protect_top() {
    PROTECT_INDEX index;
    R_ProtectWithIndex(R_NilValue, &index);
    UNPROTECT(1);
    return index;
}

SEXP guarded_body(void *data) {
    Frame *frame = static_cast<Frame *>(data);
    frame->pp_in = protect_top();
    frame->vmax_in = vmaxget();
    frame->run(frame->fn);
    frame->vmax_out = vmaxget();
    frame->pp_out = protect_top();
    return R_NilValue;
}

SEXP guarded_handler(SEXP cond, void *data) {
    Frame *frame = static_cast<Frame *>(data);
    frame->raised = true;
    const char *msg = nullptr;
    // A simpleError is list(message, call); R builds it from the message
    // alone, without the "Error in" decoration of the printed form.
    if (TYPEOF(cond) == VECSXP && XLENGTH(cond) > 0 && TYPEOF(VECTOR_ELT(cond, 0)) == STRSXP &&
        XLENGTH(VECTOR_ELT(cond, 0)) > 0)
        msg = CHAR(STRING_ELT(VECTOR_ELT(cond, 0), 0));
    else
        msg = R_curErrorBuf();
    std::snprintf(frame->message, sizeof frame->message, "%s", msg);
    return R_NilValue;
}

} // namespace harness

RObjects::~RObjects() {
    for (SEXP s : kept_)
        R_ReleaseObject(s);
}

SEXP RObjects::keep(SEXP s) {
    R_PreserveObject(s);
    kept_.push_back(s);
    return s;
}

SEXP RObjects::dbl(std::initializer_list<double> v) {
    return dbl(std::vector<double>(v));
}

SEXP RObjects::dbl(const std::vector<double> &v) {
    SEXP s = keep(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(v.size())));
    if (!v.empty()) std::memcpy(REAL(s), v.data(), sizeof(double) * v.size());
    return s;
}

SEXP RObjects::ints(std::initializer_list<int> v) {
    return ints(std::vector<int>(v));
}

SEXP RObjects::ints(const std::vector<int> &v) {
    SEXP s = keep(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(v.size())));
    if (!v.empty()) std::memcpy(INTEGER(s), v.data(), sizeof(int) * v.size());
    return s;
}

SEXP RObjects::lgl(std::initializer_list<int> v) {
    SEXP s = keep(Rf_allocVector(LGLSXP, static_cast<R_xlen_t>(v.size())));
    int i = 0;
    for (int b : v)
        LOGICAL(s)[i++] = b;
    return s;
}

SEXP RObjects::matrix(const std::vector<double> &v, int nrow, int ncol) {
    SEXP s = dbl(v);
    test_objects::set_dim(s, nrow, ncol);
    return s;
}

SEXP RObjects::factor(const std::vector<int> &codes, int nlevels, bool ordered) {
    SEXP s = ints(codes);
    test_objects::set_factor(s, nlevels, ordered);
    return s;
}

SEXP RObjects::list(std::initializer_list<SEXP> elements) {
    SEXP s = keep(Rf_allocVector(VECSXP, static_cast<R_xlen_t>(elements.size())));
    R_xlen_t i = 0;
    for (SEXP e : elements)
        SET_VECTOR_ELT(s, i++, e);
    return s;
}

SEXP RObjects::record() {
    return keep(Rf_allocVector(VECSXP, 4));
}

::testing::AssertionResult same_double(double expected, double actual) {
    bool same = std::isnan(expected)
                    ? std::isnan(actual)
                    : expected == actual && std::signbit(expected) == std::signbit(actual);
    if (same) return ::testing::AssertionSuccess();
    char buf[128];
    std::snprintf(buf, sizeof buf, "expected %.17g, got %.17g", expected, actual);
    return ::testing::AssertionFailure() << buf;
}

namespace {

// One R session for the whole run: R cannot be started twice in a process.
class EmbeddedR : public ::testing::Environment {
  public:
    void SetUp() override {
#ifdef LINSPLIT_R_HOME
        setenv("R_HOME", LINSPLIT_R_HOME, 0);
#endif
        ASSERT_NE(std::getenv("R_HOME"), nullptr) << "R_HOME is not set (R RHOME gives it)";
        char arg0[] = "R", arg1[] = "--vanilla", arg2[] = "--silent", arg3[] = "--no-echo";
        char *argv[] = {arg0, arg1, arg2, arg3, nullptr};
        // A kernel that crashes must end the run with its signal, not in
        // R's handler, which offers a menu and waits for an answer.
        R_SignalHandlers = 0;
        Rf_initEmbeddedR(4, argv);
        R_Interactive = FALSE;
        started_ = true;

        ASSERT_FALSE(library_path.empty()) << "no library: pass its path or set LINSPLIT_SO";
        lib.handle = dlopen(library_path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib.handle, nullptr) << dlerror();
        bool all = true;
#define LINSPLIT_LOOKUP(name)                                                                      \
    lib.name = reinterpret_cast<decltype(lib.name)>(dlsym(lib.handle, #name));                     \
    if (lib.name == nullptr) {                                                                     \
        ADD_FAILURE() << "the library does not export " #name;                                     \
        all = false;                                                                               \
    }
        LINSPLIT_EXPORTS(LINSPLIT_LOOKUP)
#undef LINSPLIT_LOOKUP
        ASSERT_TRUE(all);

        // NATIVE_GCTORTURE=1: collect garbage at every allocation, so that an
        // object left unprotected across an allocation is lost at once.
        if (const char *torture = std::getenv("NATIVE_GCTORTURE"); torture && *torture == '1')
            R_ParseEvalString("invisible(gctorture(TRUE))", R_GlobalEnv);
    }

    void TearDown() override {
        if (started_) Rf_endEmbeddedR(0);
    }

  private:
    bool started_ = false;
};

} // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1)
        library_path = argv[1];
    else if (const char *env = std::getenv("LINSPLIT_SO"))
        library_path = env;
    ::testing::AddGlobalTestEnvironment(new EmbeddedR);
    return RUN_ALL_TESTS();
}
