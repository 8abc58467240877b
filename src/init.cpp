// The .Call routines, their call table and the load-time registration.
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

double compute_prob(int n, SEXP lower, SEXP upper, int m, SEXP lengths);
double compute_prob_fft(int n, SEXP lower, SEXP upper, int m, SEXP lengths);

namespace {

typedef double (*Engine)(int, SEXP, SEXP, int, SEXP);

// Runs one engine call for a .Call routine whose own `stop` symbol is stopSym.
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
SEXP run_engine(Engine engine, SEXP stopSym, SEXP nS, SEXP lowerS, SEXP upperS, SEXP mS,
                SEXP lengthS) {
    int outcome = 0;  // 1 interrupted, 2 condition to raise, 3 resume a long jump
    int nprot = 0;
    SEXP condition = R_NilValue;
    try {
        SEXP holder = R_NilValue;
        bool inScope = false;
        bool onStack = false;
        try {
            Rcpp::internal::enterRNGScope();
            inScope = true;
            const int m = Rcpp::internal::primitive_as<int>(mS);
            const int n = Rcpp::internal::primitive_as<int>(nS);
            if (m >= 2) {
                // A compact (ALTREP) vector expands on first access to its
                // data, which can fail with an R error; taken here, such an
                // error unwinds through the cleanup below as an exception.
                SEXP vectors[] = {lowerS, upperS, lengthS};
                Rcpp::unwindProtect([&]() -> SEXP {
                    for (SEXP v : vectors)
                        if (TYPEOF(v) == REALSXP && ALTREP(v)) DATAPTR(v);
                    return R_NilValue;
                });
            }
            const double value = engine(n, lowerS, upperS, m, lengthS);
            SEXP out = Rf_protect(Rf_allocVector(REALSXP, 1));
            onStack = true;
            static_cast<double*>(dataptr(out))[0] = value;
            R_PreserveObject(out);
            holder = out;
            Rf_unprotect(1);
            onStack = false;
            inScope = false;
            Rcpp::internal::exitRNGScope();
        } catch (...) {
            if (onStack) Rf_unprotect(1);
            if (inScope) Rcpp::internal::exitRNGScope();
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
        SEXP call = Rf_protect(Rf_lang2(stopSym, condition));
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
extern "C" SEXP _Tarvik_compute_prob(SEXP nS, SEXP lowerS, SEXP upperS, SEXP mS, SEXP lengthS) {
    static SEXP stopSym = Rf_install("stop");
    return run_engine(compute_prob, stopSym, nS, lowerS, upperS, mS, lengthS);
}

// The FFT-accelerated engine, with the same arguments and result.
extern "C" SEXP _Tarvik_compute_prob_fft(SEXP nS, SEXP lowerS, SEXP upperS, SEXP mS,
                                         SEXP lengthS) {
    static SEXP stopSym = Rf_install("stop");
    return run_engine(compute_prob_fft, stopSym, nS, lowerS, upperS, mS, lengthS);
}

static const R_CallMethodDef callMethods[] = {
    {"_Tarvik_compute_prob", (DL_FUNC)&_Tarvik_compute_prob, 5},
    {"_Tarvik_compute_prob_fft", (DL_FUNC)&_Tarvik_compute_prob_fft, 5},
    {NULL, NULL, 0}};

// Registers the two routines and turns off lookup of any other name.
extern "C" void R_init_Tarvik(DllInfo* dll) {
    R_registerRoutines(dll, NULL, callMethods, NULL, NULL);
    R_useDynamicSymbols(dll, FALSE);
}
