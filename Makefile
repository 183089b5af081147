# The two set-up commands: `make demo` and `make test`.
PRESET ?= default
JOBS ?= $(shell nproc)

.PHONY: deps configure build test demo clean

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

clean:
	rm -rf build
