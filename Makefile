# The two set-up commands, `make demo` and `make test`, and `make bench` for the benchmarks.
PRESET ?= default
JOBS ?= $(shell nproc)
# Benchmarks measure the optimised build.
BENCH_PRESET ?= release

.PHONY: deps configure build test demo bench clean

deps:
	scripts/deps

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	ctest --preset $(PRESET) -j $(JOBS) $(if $(CI),--output-on-failure --no-tests=error,)

demo: build
	scripts/demo build/$(PRESET)

bench: deps
	cmake --preset $(BENCH_PRESET)
	cmake --build --preset $(BENCH_PRESET) -j $(JOBS) --target quorvel-benchmarks
	scripts/bench build/$(BENCH_PRESET)

clean:
	rm -rf build
