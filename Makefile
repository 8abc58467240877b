# Set-up, demonstration and tests of the Tarvik package.
#   make demo   install what is missing, build the package, print exact probabilities
#   make test   install what is missing, run every test suite and R CMD check

SHELL := /bin/bash
LIB   := $(CURDIR)/build/lib
RUN_R := R_LIBS=$(LIB) NOT_CRAN=true Rscript --vanilla

BASE_DEPS := r-base-dev r-cran-rcpp
TEST_DEPS := $(BASE_DEPS) r-cran-testthat cmake g++ libgtest-dev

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

test: test-deps install test-r test-cpp check

test-r:
	$(RUN_R) tools/run-tests.R

test-cpp:
	bash cpptests/run.sh

check:
	bash tools/check.sh

clean:
	rm -rf build check src/*.o src/*.so cpptests/build cpptests/build-san
