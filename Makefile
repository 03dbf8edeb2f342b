# make run    installs what is missing, builds the optimised program and starts it
# make test   installs what is missing, builds with ASan and UBSan and runs every test
# make bench  builds the benchmarks (optimised) and runs them
# make fuzz   builds with the sanitizers and runs every fuzz target with random seeds for longer
JOBS    ?= $(shell nproc)
GEN     := -G Ninja
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
export CCACHE_MAXSIZE ?= 5G
# CI fails on any new compiler warning; a local build only shows them (the
# flag would make every cached object a miss).
WERROR  ?= $(if $(CI),ON,OFF)

.PHONY: run test bench fuzz deps build-release build-test clean

deps:
	@bash tools/install-deps.sh

build-release: deps
	@cmake -S . -B build/release $(GEN) -DCMAKE_BUILD_TYPE=Release -DVELUNOR_TESTS=OFF -DVELUNOR_BENCH=ON -DVELUNOR_WERROR=$(WERROR) >/dev/null
	@cmake --build build/release -j $(JOBS) --target Velunor

run: build-release
	./build/release/src/Velunor $(ARGS)

build-test: deps
	@cmake -S . -B build/test $(GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DVELUNOR_SANITIZE=ON -DVELUNOR_LOOPBACK_ONLY=ON -DVELUNOR_SHARED_LAYERS=ON -DVELUNOR_WERROR=$(WERROR) >/dev/null
	@cmake --build build/test -j $(JOBS)

test: build-test
	cd build/test && ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS) --timeout 600

# The tests run each fuzz target with a fixed seed; this looks further, with
# random seeds, FUZZ_SECONDS per target.
FUZZ_SECONDS ?= 90
fuzz: build-test
	cd build/test && VELUNOR_FUZZ_SEED=0 VELUNOR_FUZZ_RUNS=-1 VELUNOR_FUZZ_SECONDS=$(FUZZ_SECONDS) \
		ctest -L fuzz --output-on-failure -j $(JOBS)

bench: build-release
	@cmake --build build/release -j $(JOBS) --target bench_all
	@for b in build/release/bench/*Bench; do echo "== $$b"; $$b --benchmark_counters_tabular=true || exit 1; done

clean:
	rm -rf build
