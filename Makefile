# The two set-up commands, `make demo` and `make test`, `make bench` for the benchmarks and
# `make fuzz` for the fuzz targets. `make test PRESET=asan` runs the tests under ASan and UBSan;
# `make sanitize` does the same and prints the tests, failures and wall time (scripts/sanitize).
# `make install` builds the optimised applications and puts them below PREFIX (the user's
# ~/.local by default); `make uninstall` removes exactly what it installed there.
PRESET ?= default
PREFIX ?= $(HOME)/.local
JOBS ?= $(shell nproc)
# Benchmarks measure the optimised build.
BENCH_PRESET ?= release
# A user installs the optimised build, the one the benchmarks measure; INSTALL_PRESET=default
# installs the debug build (-Og) instead.
INSTALL_PRESET ?= release

.PHONY: deps configure build test sanitize demo bench fuzz install uninstall clean

deps:
	scripts/deps

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	ctest --preset $(PRESET) -j $(JOBS) $(if $(CI),--output-on-failure --no-tests=error,)

sanitize: deps
	SANITIZE_JOBS=$(JOBS) scripts/sanitize

demo: build
	scripts/demo build/$(PRESET)

bench: deps
	cmake --preset $(BENCH_PRESET)
	cmake --build --preset $(BENCH_PRESET) -j $(JOBS) --target quorvel-benchmarks
	scripts/bench build/$(BENCH_PRESET)

# Each fuzz target for FUZZ_SECONDS (default 30) on its seed corpus.
fuzz: deps
	FUZZ_JOBS=$(JOBS) scripts/fuzz

install: deps
	cmake --preset $(INSTALL_PRESET)
	cmake --build --preset $(INSTALL_PRESET) -j $(JOBS)
	cmake --install build/$(INSTALL_PRESET) --prefix "$(PREFIX)"

uninstall:
	cmake -DPREFIX="$(PREFIX)" -P cmake/QuorvelUninstall.cmake

clean:
	rm -rf build
