// The .Call routines, the engine adapters that hand R's vectors to the
// engines, their call table and the load-time registration.
//
// Every exception raised while a routine converts its arguments, runs an
// engine or boxes the result is caught here and becomes an R error; nothing
// of R's non-local error exit crosses a live C++ object.

// Rcpp's conversion aborts the process on a non-coercible type unless NDEBUG
// is set; with it, the refusal is thrown as Rcpp::not_compatible.
#ifndef NDEBUG
#define NDEBUG
#endif
#include <Rcpp.h>
#include <R_ext/Rdynload.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "engine.h"

namespace {

// A double as R would print it, for messages.
std::string format_number(double x) {
    if (R_IsNA(x)) return "NA";
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", x);
    return buf;
}

// Refuses a vector argument that the engine would read as doubles unless it is
// a double vector with at least `need` entries.
void check_vector(SEXP x, const char* name, int m, R_xlen_t need) {
    if (TYPEOF(x) != REALSXP)
        throw std::invalid_argument(std::string(name) + " must be a double vector, not " +
                                    Rf_type2char(TYPEOF(x)));
    if (XLENGTH(x) < need)
        throw std::invalid_argument(std::string(name) + " has length " +
                                    std::to_string(static_cast<long long>(XLENGTH(x))) +
                                    ", but m = " + std::to_string(m) + " needs at least " +
                                    std::to_string(static_cast<long long>(need)) + " entries");
}

// Refuses bounds[from ... to - 1] unless each is a whole number in -1 ... n+1:
// within that range every index an engine derives from a bound stays inside
// its arrays. A lower bound at check point 0 may also be -2 ... -6, the
// selectors of what the engine returns (engine.h). Indexes in the message
// are R's, counted from 1.
void check_bounds(const double* bounds, int from, int to, const char* name, int n, bool lower) {
    const double hi = static_cast<double>(n) + 1.0;
    for (int i = from; i < to; ++i) {
        const double x = bounds[i];
        if (!std::isfinite(x) || x != std::trunc(x))
            throw std::invalid_argument(std::string(name) + "[" + std::to_string(i + 1) +
                                        "] must be a finite whole number, not " +
                                        format_number(x));
        if (x < (lower && i == 0 ? -6.0 : -1.0) || x > hi)
            throw std::invalid_argument(std::string(name) + "[" + std::to_string(i + 1) +
                                        "] = " + format_number(x) +
                                        " lies outside -1 ... n + 1 = " + format_number(hi));
    }
}

// The engines' arrays for one call: the vectors' data, or null with m <= 1,
// when no element is read.
struct Arrays {
    const double* lower;
    const double* upper;
    const double* lengths;
};

// Checks everything an engine is about to read, before it reads any
// element: first n, refused with std::length_error "vector::reserve" where
// n + 1, as an unsigned 32-bit count, exceeds 536870911 (every n <= -2
// included; the routines have always refused these so), then n >= 0; for
// m >= 2, three double vectors (bounds with m entries, lengths with m - 1)
// whose bounds lower[0 ... lower_read-1] and upper[1 ... m-1] are whole numbers
// in -1 ... n+1, lower[0] also -2 ... -6 (what the engine returns,
// engine.h). With m <= 1 any vectors pass. Otherwise throws
// std::invalid_argument naming the argument.
//
// The vectors are read through REAL_RO, which is R's own storage: the call
// wrapper has expanded compact (ALTREP) vectors before, so this allocates
// nothing and cannot fail.
Arrays checked_arrays(int n, SEXP lower, SEXP upper, int m, SEXP lengths, int lower_read) {
    if (static_cast<unsigned>(n) + 1u > 536870911u) throw std::length_error("vector::reserve");
    if (n < 0) throw std::invalid_argument("n must be non-negative, not " + std::to_string(n));
    Arrays a = {nullptr, nullptr, nullptr};
    if (m < 2) return a;
    check_vector(lower, "lower", m, m);
    check_vector(upper, "upper", m, m);
    check_vector(lengths, "lengths", m, static_cast<R_xlen_t>(m) - 1);
    a.lower = REAL_RO(lower);
    a.upper = REAL_RO(upper);
    a.lengths = REAL_RO(lengths);
    check_bounds(a.lower, 0, lower_read, "lower", n, true);
    check_bounds(a.upper, 1, m, "upper", n, false);
    return a;
}

// The engines' interrupt check. R_CheckUserInterrupt runs under
// Rcpp::unwindProtect: whatever R jump it starts (a user interrupt, the error
// of a time limit set with setTimeLimit(), an error of an event handler) stops
// there and is thrown as Rcpp's long-jump exception, which the engine passes
// on after its cleanup (its arrays freed, the floating-point mode restored)
// and the wrapper resumes as the same jump, once no C++ object is alive.
void check_interrupt() {
    Rcpp::unwindProtect([]() -> SEXP {
        R_CheckUserInterrupt();
        return R_NilValue;
    });
}

}  // namespace

// The direct engine on R's vectors (engine.h has the contract; the checks
// above refuse descriptions outside it).
double compute_prob(int n, SEXP lower_s, SEXP upper_s, int m, SEXP length_s) {
    const Arrays a = checked_arrays(n, lower_s, upper_s, m, length_s, m);
    return direct_engine(n, a.lower, a.upper, m, a.lengths, check_interrupt);
}

// The FFT-accelerated engine on R's vectors; its last lower bound is not read.
double compute_prob_fft(int n, SEXP lower_s, SEXP upper_s, int m, SEXP length_s) {
    // m - 1 would overflow for m = INT_MIN (R's NA); with m < 2 nothing is read.
    const Arrays a = checked_arrays(n, lower_s, upper_s, m, length_s, m < 2 ? 0 : m - 1);
    return fft_engine(n, a.lower, a.upper, m, a.lengths, check_interrupt);
}

namespace {

typedef double (*Engine)(int, SEXP, SEXP, int, SEXP);

// Runs one engine call for a .Call routine whose own `stop` symbol is stop_sym.
//
// In order: enter the random-number-generator scope; convert m, then n, to int
// (Rcpp::not_compatible for a length other than 1 or a non-coercible type);
// run the engine on the three vectors as R passed them; allocate and protect
// the result, store the value, put it on R's preserve list and unprotect it;
// leave the scope; release it from the preserve list and return it. The
// result is thus guarded from allocation to return and the protection stack
// is left as found.
//
// On an exception the inner handler undoes what was set up (unprotect, leave
// the scope, release) before the outer handlers turn it into an R condition,
// which is raised with stop() in the base environment once no exception object
// is alive any more.
SEXP run_engine(Engine engine, SEXP stop_sym, SEXP n_s, SEXP lower_s, SEXP upper_s, SEXP m_s,
                SEXP length_s) {
    int outcome = 0;  // 1 interrupted, 2 condition to raise, 3 resume a long jump
    int nprot = 0;
    SEXP condition = R_NilValue;
    try {
        SEXP holder = R_NilValue;
        bool in_scope = false;
        bool on_stack = false;
        try {
            Rcpp::internal::enterRNGScope();
            in_scope = true;
            const int m = Rcpp::internal::primitive_as<int>(m_s);
            const int n = Rcpp::internal::primitive_as<int>(n_s);
            if (m >= 2) {
                // A compact (ALTREP) vector expands on first access to its
                // data, which can fail with an R error; taken here, such an
                // error unwinds through the cleanup below as an exception.
                SEXP vectors[] = {lower_s, upper_s, length_s};
                Rcpp::unwindProtect([&]() -> SEXP {
                    for (SEXP v : vectors)
                        if (TYPEOF(v) == REALSXP && ALTREP(v)) REAL(v);
                    return R_NilValue;
                });
            }
            const double value = engine(n, lower_s, upper_s, m, length_s);
            SEXP out = Rf_protect(Rf_allocVector(REALSXP, 1));
            on_stack = true;
            static_cast<double*>(dataptr(out))[0] = value;
            R_PreserveObject(out);
            holder = out;
            Rf_unprotect(1);
            on_stack = false;
            in_scope = false;
            Rcpp::internal::exitRNGScope();
        } catch (...) {
            if (on_stack) Rf_unprotect(1);
            if (in_scope) Rcpp::internal::exitRNGScope();
            if (!Rf_isNull(holder)) R_ReleaseObject(holder);
            throw;
        }
        R_ReleaseObject(holder);
        return holder;
    } catch (Rcpp::internal::InterruptedException&) {
        outcome = 1;
    } catch (Rcpp::LongjumpException& ex) {
        outcome = 3;
        condition = ex.token;
    } catch (Rcpp::exception& ex) {
        outcome = 2;
        condition = Rf_protect(rcpp_exception_to_r_condition(ex));
        ++nprot;
    } catch (std::exception& ex) {
        outcome = 2;
        condition = Rf_protect(exception_to_condition_template(ex, true));
        ++nprot;
    } catch (...) {
        outcome = 2;
        condition = Rf_protect(string_to_try_error("c++ exception (unknown reason)"));
        ++nprot;
    }
    if (outcome == 1) Rf_onintr();
    if (outcome == 2) {
        SEXP call = Rf_protect(Rf_lang2(stop_sym, condition));
        ++nprot;
        Rf_eval(call, R_BaseEnv);
    }
    if (outcome == 3) Rcpp::internal::resumeJump(condition);
    Rf_unprotect(nprot);
    return R_NilValue;
}

}  // namespace

// The direct engine: five arguments (n, lower, upper, m, lengths), a numeric
// vector of length one.
extern "C" SEXP _Tarvik_compute_prob(SEXP n_s, SEXP lower_s, SEXP upper_s, SEXP m_s, SEXP length_s) {
    static SEXP stop_sym = Rf_install("stop");
    return run_engine(compute_prob, stop_sym, n_s, lower_s, upper_s, m_s, length_s);
}

// The FFT-accelerated engine, with the same arguments and result.
extern "C" SEXP _Tarvik_compute_prob_fft(SEXP n_s, SEXP lower_s, SEXP upper_s, SEXP m_s,
                                         SEXP length_s) {
    static SEXP stop_sym = Rf_install("stop");
    return run_engine(compute_prob_fft, stop_sym, n_s, lower_s, upper_s, m_s, length_s);
}

static const R_CallMethodDef call_methods[] = {
    {"_Tarvik_compute_prob", (DL_FUNC)&_Tarvik_compute_prob, 5},
    {"_Tarvik_compute_prob_fft", (DL_FUNC)&_Tarvik_compute_prob_fft, 5},
    {NULL, NULL, 0}};

// Registers the two routines and turns off lookup of any other name.
extern "C" void R_init_Tarvik(DllInfo* dll) {
    R_registerRoutines(dll, NULL, call_methods, NULL, NULL);
    R_useDynamicSymbols(dll, FALSE);
}
