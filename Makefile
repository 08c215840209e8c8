# Entry points. `make test` is what CI runs.
#
# Each kind of build has its own directory, so that `cmake --install build` only ever installs the
# Release build of the programs:
#   build/           make build, make demo: the programs, Release, no tests (as a sysop builds them)
#   build-check/     make test: the programs and every test, Check type, warnings as errors
#   build-sanitize/  make test: the same under AddressSanitizer and UndefinedBehaviorSanitizer
#   build-bench/     make bench: Release with the benchmarks
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
CHECK_FLAGS = -DCMAKE_BUILD_TYPE=Check -DORB_WERROR=ON -DORB_TESTS=ON $(CMAKE_FLAGS)

.PHONY: all build test test-plain test-sanitize deps demo bench fuzz sweep clean

all: build

deps:
	@scripts/deps.sh

build: deps
	cmake -S . -B build $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS)

test: deps
	cmake -S . -B build-check $(CHECK_FLAGS) >/dev/null
	cmake --build build-check -j $(JOBS)
	ctest --test-dir build-check -j $(JOBS) --output-on-failure --no-tests=error
	cmake -S . -B build-sanitize -DORB_SANITIZE=ON $(CHECK_FLAGS) >/dev/null
	cmake --build build-sanitize -j $(JOBS)
	ctest --test-dir build-sanitize -j $(JOBS) --output-on-failure --no-tests=error

bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DORB_BENCHMARKS=ON >/dev/null
	cmake --build build-bench -j $(JOBS)
	scripts/bench.sh build-bench

# The fuzz targets under libFuzzer with clang, FUZZ_SECONDS each (on demand).
FUZZ_SECONDS ?= 60
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORB_FUZZ=ON >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
	scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS)

# The fault sweep through real processes, killed or failed at every point (on demand).
sweep: deps
	cmake -S . -B build-check $(CHECK_FLAGS) >/dev/null
	cmake --build build-check -j $(JOBS)
	scripts/sweep.sh build-check

clean:
	rm -rf build build-check build-sanitize build-bench build-fuzz

demo:
	@scripts/deps.sh demo
	cmake -S . -B build $(CMAKE_FLAGS) >/dev/null
	cmake --build build -j $(JOBS) --target lynter lau pkzip pkunzip >/dev/null
	scripts/demo.sh build/bin build/demo
