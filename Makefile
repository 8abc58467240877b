# Set-up, demonstration and tests of the Tarvik package.
#   make demo   install what is missing, build the package, print exact probabilities
#   make test   install what is missing, then run each test stage once, side by
#               side where the cores allow (tools/test-all.sh): the R suite, R CMD
#               check without the tests, the C++ tests plain and sanitized, the R
#               suite against a sanitized build and the fuzz runs
# TARVIK_JOBS=N limits every stage to N cores (default: all this may run on).

SHELL := /bin/bash
LIB   := $(CURDIR)/build/lib
RUN_R := R_LIBS=$(LIB) NOT_CRAN=true Rscript --vanilla

BASE_DEPS := r-base-dev r-cran-rcpp
# R CMD check builds the PDF manual (LaTeX with the inconsolata font), checks
# the HTML one (tidy) and the PDFs' size (qpdf); Rmpfr and gmp give the tests
# their multiple-precision and exact rational references, future.apply their
# parallel plans; knitr, rmarkdown and pandoc build the vignette, and ggplot2
# serves the autoplot() methods.
TEST_DEPS := $(BASE_DEPS) r-cran-testthat cmake g++ libgtest-dev \
	r-cran-rmpfr r-cran-gmp r-cran-future r-cran-future.apply \
	r-cran-knitr r-cran-rmarkdown pandoc r-cran-ggplot2 \
	texlive-latex-base texlive-latex-recommended texlive-fonts-recommended \
	texlive-fonts-extra qpdf tidy

.PHONY: demo test deps test-deps install test-r test-cpp check clean

deps:
	bash tools/install-deps.sh $(BASE_DEPS)

test-deps:
	bash tools/install-deps.sh $(TEST_DEPS)

install:
	rm -f src/*.o src/*.so
	mkdir -p $(LIB)
	R CMD INSTALL --no-multiarch --library=$(LIB) .

demo: deps install
	$(RUN_R) tools/demo.R

test: test-deps
	bash tools/test-all.sh

test-r:
	$(RUN_R) tools/run-tests.R

test-cpp:
	bash cpptests/run.sh

# CHECK_ARGS: passed on to R CMD check (make test gives --no-tests)
check:
	bash tools/check.sh $(CHECK_ARGS)

clean:
	rm -rf build check src/*.o src/*.so cpptests/build cpptests/build-san

# Reliability checks (tools/reliability):
#   make sanitize   the package built with AddressSanitizer and UBSan into build/lib-san, the
#                   R test suite (but the files on parallel dispatch and plots) and the resource
#                   checks run against it; any report fails
#   make fuzz       about a minute of random and adversarial calls of both routines and every
#                   exported function, against the sanitized build (fuzz-plain: the plain one);
#                   TARVIK_FUZZ_SEED, TARVIK_FUZZ_SECONDS and TARVIK_FUZZ_JOBS override the defaults
#   make rfuzz      about half a minute of random and hostile arguments to every exported
#                   function, at the R level (plain build): no crash, and every error from the
#                   package's checks or the user's own function; TARVIK_RFUZZ_* override the defaults
#   make valgrind   the R test suite under valgrind's memcheck (slow; not part of `make test`)
#   make resources  memory after many calls, and frees after failed allocations (plain build)
#   make reliability-selftest   shows that the checks above catch planted faults
REL_DIR := tools/reliability

# sanitize-test, fuzz-test and rfuzz-test are the same runs against the builds as they are.
.PHONY: sanitize sanitize-install sanitize-test fuzz fuzz-test fuzz-plain rfuzz rfuzz-test \
	valgrind resources reliability-selftest

sanitize-install: deps
	bash $(REL_DIR)/sanitize.sh install

sanitize: test-deps sanitize-install
	$(MAKE) --no-print-directory sanitize-test

sanitize-test:
	bash $(REL_DIR)/sanitize.sh test

fuzz: deps sanitize-install
	$(MAKE) --no-print-directory fuzz-test

fuzz-test:
	TARVIK_FUZZ_COMPARE=$${TARVIK_FUZZ_COMPARE:-strict} bash $(REL_DIR)/fuzz.sh sanitized

fuzz-plain: deps install
	bash $(REL_DIR)/fuzz.sh plain

rfuzz: deps install
	$(MAKE) --no-print-directory rfuzz-test

rfuzz-test:
	$(RUN_R) $(REL_DIR)/rfuzz.R

valgrind: test-deps install
	bash tools/install-deps.sh valgrind
	bash $(REL_DIR)/valgrind.sh

resources: deps install
	$(RUN_R) $(REL_DIR)/resources.R

reliability-selftest: test-deps
	bash $(REL_DIR)/selftest.sh

# Benchmarks (bench/): installs the tools they need (FFTW and Google Benchmark
# serve the benchmark programs only), builds the package and the C++
# benchmarks, runs every benchmark script once, each writing its section of
# bench/README.md, and draws bench/timings.png. Takes about half an hour;
# TARVIK_BENCH_QUICK=1 runs smaller sizes into build/bench/README.md instead.
BENCH_DEPS := libfftw3-dev libbenchmark-dev cmake g++

.PHONY: bench bench-deps

bench-deps:
	bash tools/install-deps.sh $(BENCH_DEPS)

bench: deps bench-deps install
	bash bench/run.sh
