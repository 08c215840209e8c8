# Entry points. `make test` is what CI runs.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
CHECK_FLAGS = -DCMAKE_BUILD_TYPE=Check -DORB_WERROR=ON $(CMAKE_FLAGS)

.PHONY: all build test test-plain test-sanitize deps demo bench clean

all: build

deps:
	@scripts/deps.sh

build: deps
	cmake -S . -B build $(CHECK_FLAGS) >/dev/null
	cmake --build build -j $(JOBS)

test: deps
	cmake -S . -B build $(CHECK_FLAGS) >/dev/null
	cmake --build build -j $(JOBS)
	ctest --test-dir build -j $(JOBS) --output-on-failure
	cmake -S . -B build-sanitize -DORB_SANITIZE=ON $(CHECK_FLAGS) >/dev/null
	cmake --build build-sanitize -j $(JOBS)
	ctest --test-dir build-sanitize -j $(JOBS) --output-on-failure

bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DORB_BENCHMARKS=ON >/dev/null
	cmake --build build-bench -j $(JOBS)
	scripts/bench.sh build-bench

clean:
	rm -rf build build-sanitize build-bench

demo:
	@scripts/deps.sh demo
	cmake -S . -B build $(CHECK_FLAGS) >/dev/null
	cmake --build build -j $(JOBS) --target lynter lau pkzip pkunzip
	scripts/demo.sh build/bin build/demo
