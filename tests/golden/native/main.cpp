/*
 * The embedded R session, the loaded library, the guarded calls and the
 * output lines.
 *
 *   golden_native LIBRARY.so OUTPUT.txt [SHARD COUNT]
 *
 * writes one line per call, "id<TAB>E<TAB>message" for a call that an R
 * error ended (tabs, newlines and backslashes in the message escaped) or
 * "id<TAB>V<TAB>items" / "id<TAB>H<TAB>digest count" for one that returned
 * (see Out::encode).  With SHARD and COUNT only the groups g with
 * g % COUNT == SHARD run, so that several processes can share the work.
 * R_HOME must name the R installation unless it was fixed at build time.
 */
#include "golden.h"

#include "../../common/r_objects.h"

#include <R_ext/Parse.h>
#include <Rembedded.h>
#include <Rinterface.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

// Runs registered groups of kernel calls inside an embedded R and writes one text line per call.
// main starts R, fills the table of function pointers from the loaded library, lets the *_groups
// functions register their bodies, and only then runs the bodies of its shard. Every call gets a
// fresh generator and a fresh Call, whose outcome becomes either an escaped error message or the
// encoding of its Out. The draw functions consume the generator in a fixed order, so adding,
// dropping or moving a draw changes the inputs drawn after it.
Kernels lib;

// ---------------------------------------------------------------------------
// SHA-256 (FIPS 180-4), for the digests of long outputs.

namespace {

// Gives one digest per object: hex() feeds the padding into the same state, so nothing may be
// added or asked for afterwards.
class Sha256 {
  public:
    // Bytes gather in block_ and are compressed at 64, so a message may arrive in pieces of any
    // size; between calls fill_ stays within 0..63.
    void add(const void *data, std::size_t n) {
        const unsigned char *p = static_cast<const unsigned char *>(data);
        for (std::size_t k = 0; k < n; k++) {
            block_[fill_++] = p[k];
            if (fill_ == 64) {
                compress();
                fill_ = 0;
            }
        }
        length_ += n;
    }
    // Returns the first bytes of the digest, at most 32 because h_ holds eight words.
    std::string hex(int bytes) {
        // Taken before the padding, because add() counts the padding bytes in length_ too.
        std::uint64_t bits = length_ * 8;
        unsigned char pad = 0x80;
        add(&pad, 1);
        unsigned char zero = 0;
        // Leaves eight bytes of the block for the length. With 17 bytes pending, the 0x80 makes 18
        // and 38 zeros follow; with 60 pending, three zeros complete that block and 56 more fill
        // the next.
        while (fill_ != 56)
            add(&zero, 1);
        unsigned char len[8];
        for (int k = 0; k < 8; k++)
            len[k] = static_cast<unsigned char>(bits >> (56 - 8 * k));
        add(len, 8);
        std::string out;
        char buf[3];
        // Byte k comes from word k / 4, highest byte first: k = 5 is word 1 shifted right by 16.
        for (int k = 0; k < bytes; k++) {
            std::snprintf(buf, sizeof buf, "%02x", (h_[k / 4] >> (24 - 8 * (k % 4))) & 0xff);
            out += buf;
        }
        return out;
    }

  private:
    // r must lie in 1..31, since a shift by 32 is undefined.
    static std::uint32_t rot(std::uint32_t x, int r) { return (x >> r) | (x << (32 - r)); }
    void compress() {
        static const std::uint32_t k[64] = {
            0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
            0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
            0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
            0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
            0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
            0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
            0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
            0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
            0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
            0xc67178f2};
        std::uint32_t w[64];
        // Words are read high byte first whatever the machine's byte order; the casts come before
        // the shifts so that a byte of 128 or more does not overflow an int.
        for (int t = 0; t < 16; t++)
            w[t] = std::uint32_t(block_[4 * t]) << 24 | std::uint32_t(block_[4 * t + 1]) << 16 |
                   std::uint32_t(block_[4 * t + 2]) << 8 | std::uint32_t(block_[4 * t + 3]);
        for (int t = 16; t < 64; t++) {
            std::uint32_t s0 = rot(w[t - 15], 7) ^ rot(w[t - 15], 18) ^ (w[t - 15] >> 3);
            std::uint32_t s1 = rot(w[t - 2], 17) ^ rot(w[t - 2], 19) ^ (w[t - 2] >> 10);
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6],
                      h = h_[7];
        for (int t = 0; t < 64; t++) {
            std::uint32_t t1 = h + (rot(e, 6) ^ rot(e, 11) ^ rot(e, 25)) + ((e & f) ^ (~e & g)) +
                               k[t] + w[t];
            std::uint32_t t2 = (rot(a, 2) ^ rot(a, 13) ^ rot(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // Adding to the old state, rather than replacing it, chains each block to those before it.
        h_[0] += a;
        h_[1] += b;
        h_[2] += c;
        h_[3] += d;
        h_[4] += e;
        h_[5] += f;
        h_[6] += g;
        h_[7] += h;
    }
    std::uint32_t h_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    unsigned char block_[64];
    int fill_ = 0;
    std::uint64_t length_ = 0;
};

} // namespace

// ---------------------------------------------------------------------------
// Outputs.

double marker_double() {
    // The bits are copied, not converted, as a cast would turn the integer into an ordinary
    // number. The marker's quiet bit is clear, so arithmetic on it would normally change its bits;
    // only plain copies preserve it.
    double d;
    std::memcpy(&d, &marker_bits, sizeof d);
    return d;
}

// The extra element also means that n = 0 still yields a valid pointer to pass to a kernel.
std::vector<double> marked_doubles(std::size_t n) {
    return std::vector<double>(n + 1, marker_double());
}

std::vector<int> marked_ints(std::size_t n) {
    return std::vector<int>(n + 1, marker_int);
}

void Out::d(double v) {
    // Keeping the bits lets 0.0 and -0.0, and NaNs with different payloads, count as different
    // outputs.
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    items_.push_back({'d', b});
}

void Out::i(int v) {
    // Going through 32 unsigned bits avoids sign extension: -1 is held as 0xFFFFFFFF, and encode()
    // casts it back.
    items_.push_back({'i', static_cast<std::uint64_t>(static_cast<std::uint32_t>(v))});
}

// Records exactly n elements; the vector overload passes size(), so the extra marker of a marked
// vector is recorded as well.
void Out::ds(const double *v, std::size_t n) {
    for (std::size_t k = 0; k < n; k++)
        d(v[k]);
}

void Out::is(const int *v, std::size_t n) {
    for (std::size_t k = 0; k < n; k++)
        i(v[k]);
}

namespace {

std::string show_double(std::uint64_t b) {
    double v;
    std::memcpy(&v, &b, sizeof v);
    char buf[64];
    // Only a NaN differs from itself. %a writes other values exactly, including the sign of -0.0.
    if (v != v)
        std::snprintf(buf, sizeof buf, "nan:%016llx", static_cast<unsigned long long>(b));
    else
        std::snprintf(buf, sizeof buf, "%a", v);
    return buf;
}

} // namespace

// Counts the items of the whole call, not of one array: marked_doubles(8) alone has nine and is
// digested. Changing it changes the form of saved lines.
constexpr std::size_t shown_items = 8;

std::string Out::encode() const {
    if (items_.size() <= shown_items) {
        std::string s = "V\t";
        for (std::size_t k = 0; k < items_.size(); k++) {
            if (k) s += ' ';
            if (items_[k].tag == 'd')
                s += show_double(items_[k].bits);
            else
                s += "i:" + std::to_string(static_cast<int>(static_cast<std::uint32_t>(items_[k].bits)));
        }
        return s;
    }
    // With a NaN among the doubles, also the digest with every NaN made
    // one, so that a difference in the bits of NaNs alone can be told.
    Sha256 h, plain;
    bool nan = false;
    for (const Item &it : items_) {
        // The tag is hashed with the value, so an int 0 and a double 0.0, whose bits are equal,
        // give different digests.
        unsigned char b[9];
        b[0] = static_cast<unsigned char>(it.tag);
        // (the marker of unwritten elements stays as it is)
        const bool is_nan = it.tag == 'd' && it.bits != marker_bits &&
                            (it.bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull &&
                            (it.bits & 0x000FFFFFFFFFFFFFull) != 0;
        nan = nan || is_nan;
        for (int pass = 0; pass < 2; pass++) {
            // The second pass folds NA_REAL and R_NaN into one pattern, so swapping them changes
            // the first digest but not the second.
            const std::uint64_t bits = pass == 1 && is_nan ? 0x7FF8000000000000ull : it.bits;
            // Shifting out the low byte first keeps the digest independent of the machine's byte
            // order.
            for (int k = 0; k < 8; k++)
                b[1 + k] = static_cast<unsigned char>(bits >> (8 * k));
            (pass == 0 ? h : plain).add(b, sizeof b);
        }
    }
    std::string s = "H\t" + h.hex(16) + " " + std::to_string(items_.size());
    if (nan) s += " nan:" + plain.hex(16);
    return s;
}

// ---------------------------------------------------------------------------
// Guarded calls.

namespace {

// Shared by the body and the handler through R's data pointer; it lives in run_guarded(), outside
// the frames that an R error jumps over.
struct Frame {
    void (*run)(void *);
    void *f;
    bool raised;
    std::string *message;
};

SEXP guarded_body(void *data) {
    Frame *frame = static_cast<Frame *>(data);
    frame->run(frame->f);
    return R_NilValue;
}

SEXP guarded_handler(SEXP cond, void *data) {
    Frame *frame = static_cast<Frame *>(data);
    // Type and length are tested before each element is read, and the text is copied into a
    // std::string because R owns the original.
    frame->raised = true;
    // A simpleError is list(message, call), its message without the
    // "Error in" of the printed form.
    if (TYPEOF(cond) == VECSXP && XLENGTH(cond) > 0 && TYPEOF(VECTOR_ELT(cond, 0)) == STRSXP &&
        XLENGTH(VECTOR_ELT(cond, 0)) > 0)
        *frame->message = CHAR(STRING_ELT(VECTOR_ELT(cond, 0), 0));
    else
        *frame->message = R_curErrorBuf();
    return R_NilValue;
}

} // namespace

// raised describes the latest run only, while message keeps its old value when no error occurs.
void Call::run_guarded(void (*run)(void *), void *f) {
    Frame frame{run, f, false, &message};
    R_tryCatchError(guarded_body, &frame, guarded_handler, &frame);
    raised = frame.raised;
}

// ---------------------------------------------------------------------------
// R objects.

Keep::~Keep() {
    for (SEXP s : kept_)
        R_ReleaseObject(s);
}

SEXP Keep::operator()(SEXP s) {
    // s should come straight from its allocation: another R allocation before this line could
    // collect it.
    R_PreserveObject(s);
    kept_.push_back(s);
    return s;
}

SEXP Keep::dbl(const std::vector<double> &v) {
    SEXP s = (*this)(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(v.size())));
    // An empty vector's data() may be null, which memcpy does not accept even for zero bytes.
    if (!v.empty()) std::memcpy(REAL(s), v.data(), sizeof(double) * v.size());
    return s;
}

SEXP Keep::ints(const std::vector<int> &v) {
    SEXP s = (*this)(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(v.size())));
    if (!v.empty()) std::memcpy(INTEGER(s), v.data(), sizeof(int) * v.size());
    return s;
}

SEXP Keep::lgl(const std::vector<int> &v) {
    SEXP s = (*this)(Rf_allocVector(LGLSXP, static_cast<R_xlen_t>(v.size())));
    // Logicals are stored as ints and copied unchanged, so NA_INTEGER arrives as NA, which has the
    // same value.
    if (!v.empty()) std::memcpy(LOGICAL(s), v.data(), sizeof(int) * v.size());
    return s;
}

SEXP Keep::matrix(const std::vector<double> &v, int nrow, int ncol) {
    // R stores matrices by column, so v must hold the columns one after another.
    SEXP s = dbl(v);
    test_objects::set_dim(s, nrow, ncol);
    return s;
}

SEXP Keep::factor(const std::vector<int> &codes, int K, bool ordered) {
    // The vector is already kept here, so it survives whatever set_factor allocates.
    SEXP s = ints(codes);
    test_objects::set_factor(s, K, ordered);
    return s;
}

SEXP Keep::list(std::initializer_list<SEXP> elements) {
    // This allocation may collect garbage, so the elements must already be protected by the
    // caller.
    SEXP s = (*this)(Rf_allocVector(VECSXP, static_cast<R_xlen_t>(elements.size())));
    R_xlen_t k = 0;
    for (SEXP e : elements)
        SET_VECTOR_ELT(s, k++, e);
    return s;
}

SEXP Keep::eval(const char *code) {
    // Assignments made by the code stay in the global environment for later calls.
    return (*this)(R_ParseEvalString(code, R_GlobalEnv));
}

namespace {

// Lets the reset after each call skip the R evaluation when no option was set.
bool threads_set = false;

} // namespace

void set_threads_option(const char *value) {
    if (value == nullptr) {
        if (threads_set) R_ParseEvalString("options(linsplit.threads = NULL)", R_GlobalEnv);
        threads_set = false;
        return;
    }
    // The value is pasted in as R source, so "2" becomes the number 2, not a string.
    std::string code = std::string("options(linsplit.threads = ") + value + ")";
    R_ParseEvalString(code.c_str(), R_GlobalEnv);
    threads_set = true;
}

// ---------------------------------------------------------------------------
// Inputs.

std::vector<double> draw_doubles(Rng &g, int n, int kind) {
    // A kind is drawn only when none is given, so passing one shifts the draws that follow.
    if (kind < 0) kind = g.below(n_double_kinds);
    std::vector<double> v(static_cast<std::size_t>(n > 0 ? n : 0));
    // Drawn for every kind, though only kind 4 uses it; drawing it there alone would change the
    // inputs of the others.
    const double scale = g.pick({0x1p-600, 0x1p-40, 1e-3, 10.0, 0x1p40, 0x1p600});
    double run = 0.0;
    for (double &x : v) {
        switch (kind) {
        case 0: x = g.normalish(); break;
        case 1: x = static_cast<double>(g.range(-3, 5)); break;
        // Halves from -4 to 4 are exact in binary and repeat often; the tenths of the next kind
        // are mostly inexact.
        case 2: x = static_cast<double>(g.range(-8, 8)) / 2.0; break;
        case 3: x = static_cast<double>(g.range(0, 9)) / 10.0; break;
        case 4: x = g.normalish() * scale; break;
        case 5: x = g.pick({0.0, -0.0, R_PosInf, R_NegInf, 1.0, -1.0, 0.5}); break;
        // Neighbouring doubles: the step 2^-52 is the smallest above 1.0, so values differ in
        // their last bits only.
        case 6: x = 1.0 + static_cast<double>(g.range(0, 7)) * 0x1p-52; break;
        // Sums depend on their order here: 1e16 + 1.0 rounds back to 1e16.
        case 7: x = g.pick({1e16, -1e16, 1.0, 0.1, 3.0}); break;
        // A running sum, so the values never decrease.
        case 8: run += g.unif(); x = run; break;
        default: x = static_cast<double>(g.range(0, 2)); break;
        }
    }
    return v;
}

void sprinkle_missing(Rng &g, std::vector<double> &v, double p) {
    // A second draw happens only for elements that are hit, so the number of draws depends on the
    // outcomes.
    for (double &x : v)
        if (g.chance(p)) x = g.chance(0.7) ? NA_REAL : R_NaN;
}

std::vector<int> draw_weights(Rng &g, int n, bool negative) {
    std::vector<int> w(static_cast<std::size_t>(n > 0 ? n : 0));
    // Allowing negatives adds a sixth kind, the default case below, so they appear in about one
    // vector in six, not in each.
    const int kind = g.below(negative ? 6 : 5);
    for (int &x : w) {
        switch (kind) {
        case 0:
        case 1: x = 1; break;
        case 2: x = g.range(0, 3); break;
        case 3: x = g.pick({0, 1, 1, 7}); break;
        // Large enough that the square of 100000 no longer fits an int.
        case 4: x = g.pick({1, 1000, 100000}); break;
        default: x = g.range(-2, 3); break;
        }
    }
    return w;
}

std::vector<int> draw_codes(Rng &g, int n, int K, bool missing) {
    std::vector<int> c(static_cast<std::size_t>(n > 0 ? n : 0));
    // Some levels left empty.
    int used = K > 1 && g.chance(0.5) ? g.range(1, K - 1) : K;
    // Codes start at 1. With K = 5 and used = 3, levels 4 and 5 stay empty; with K = 0 every code
    // is NA and nothing is drawn.
    for (int &x : c)
        x = K > 0 ? g.range(1, used) : NA_INTEGER;
    // One draw decides for the whole vector, then each code has a one in ten chance; with missing
    // false neither draw is made.
    if (missing && g.chance(0.3))
        for (int &x : c)
            if (g.chance(0.1)) x = NA_INTEGER;
    return c;
}

std::vector<double> draw_matrix(Rng &g, int n, int q, int kind) {
    // One kind serves the whole matrix, and n * q must fit an int.
    return draw_doubles(g, n * q, kind);
}

// ---------------------------------------------------------------------------
// Groups.

namespace {

// The name both labels the output lines and seeds the inputs, so renaming a group changes what its
// calls receive.
struct Group {
    std::string name;
    int count;
    std::function<void(Rng &, Call &)> body;
};

// Built on first use, so it exists however early group() is called.
std::vector<Group> &registry() {
    static std::vector<Group> groups;
    return groups;
}

// FNV-1a is spelled out because std::hash may differ between standard libraries, which would
// change the seeds.
std::uint64_t fnv1a(const std::string &s) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Backslashes are escaped too, so that a real tab and a backslash followed by t stay distinct.
std::string escape(const std::string &s) {
    std::string out;
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

} // namespace

// Only records the body; nothing runs until main reaches its loop.
void group(const char *name, int count, const std::function<void(Rng &, Call &)> &body) {
    registry().push_back({name, count, body});
}

// ---------------------------------------------------------------------------

int main(int argc, char **argv) {
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: %s LIBRARY.so OUTPUT.txt [SHARD COUNT]\n", argv[0]);
        return 2;
    }
    const int shard = argc == 5 ? std::atoi(argv[3]) : 0;
    // COUNT is a divisor below and must be at least 1; SHARD counts from 0, and a value outside
    // 0..COUNT-1 selects no group.
    const int shards = argc == 5 ? std::atoi(argv[4]) : 1;
#ifdef GOLDEN_R_HOME
    // The final 0 lets an R_HOME already in the environment win.
    setenv("R_HOME", GOLDEN_R_HOME, 0);
#endif
    if (!std::getenv("R_HOME")) {
        std::fprintf(stderr, "golden native: R_HOME is not set (R RHOME gives it)\n");
        return 2;
    }
    char arg0[] = "R", arg1[] = "--vanilla", arg2[] = "--silent", arg3[] = "--no-echo";
    char *rargv[] = {arg0, arg1, arg2, arg3, nullptr};
    // Must be set before R starts, so that R installs no signal handlers and a crash ends the
    // process with its signal.
    R_SignalHandlers = 0;
    Rf_initEmbeddedR(4, rargv);
    // Set after start-up, because start-up assigns this flag itself.
    R_Interactive = FALSE;

    // RTLD_NOW makes an unresolved symbol fail here, with a message, instead of in the middle of a
    // kernel call.
    void *handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "golden native: %s\n", dlerror());
        return 2;
    }
    // Lets the lookup report every missing kernel before the program gives up.
    bool all = true;
#define GOLDEN_LOOKUP(name)                                                                        \
    lib.name = reinterpret_cast<decltype(lib.name)>(dlsym(handle, #name));                         \
    if (!lib.name) {                                                                               \
        std::fprintf(stderr, "golden native: the library does not export " #name "\n");            \
        all = false;                                                                               \
    }
    GOLDEN_KERNELS(GOLDEN_LOOKUP)
#undef GOLDEN_LOOKUP
    if (!all) return 2;

    // This order fixes the group indices, and so the shards and the order of lines; the inputs
    // depend on names alone and do not move with it.
    shape_groups();
    weight_groups();
    linstat_groups();
    moment_groups();
    teststat_groups();
    driver_groups();
    split_groups();

    std::FILE *out = std::fopen(argv[2], "w");
    if (!out) {
        std::perror(argv[2]);
        return 2;
    }
    long calls = 0;
    const std::clock_t start = std::clock();
    const std::vector<Group> &groups = registry();
    for (std::size_t gi = 0; gi < groups.size(); gi++) {
        // With COUNT 3 and SHARD 1, groups 1, 4 and 7 run here.
        if (static_cast<int>(gi % static_cast<std::size_t>(shards)) != shard) continue;
        const Group &gr = groups[gi];
        const std::uint64_t seed = fnv1a(gr.name);
        for (int i = 1; i <= gr.count; i++) {
            // The multiplier is odd, so different call numbers in a group give different seeds,
            // and a call's inputs do not depend on which calls ran before it.
            Rng rng(seed ^ (static_cast<std::uint64_t>(i) * 0xD1B54A32D192ED03ull));
            Call c;
            c.index = i;
            gr.body(rng, c);
            // Clears an option that the body may have set, before it can reach the next call.
            set_threads_option(nullptr);
            // An error replaces the whole record: anything already in out is dropped.
            const std::string line =
                c.raised ? "E\t" + escape(c.message) : c.out.encode();
            std::fprintf(out, "%s/%04d\t%s\n", gr.name.c_str(), i, line.c_str());
            calls++;
        }
    }
    std::fclose(out);
    // The shard is printed from 1, so SHARD 0 of 3 reads "shard 1 of 3".
    std::fprintf(stderr, "golden native: shard %d of %d, %ld calls in %.0f s of CPU\n", shard + 1,
                 shards, calls, static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
    Rf_endEmbeddedR(0);
    return 0;
}
