# scribbix: `make run` starts the app with its local services, `make test` runs
# every test. Both set up what is missing first (scripts/setup).
SHELL := /bin/bash
BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= 2
CMAKE_FLAGS ?=
SUITES ?=

.PHONY: all setup build web web-e2e cxx run test bench sanitize package clean

all: build

setup:
	@scripts/setup

# The desktop app embeds web/out, so the web export is built first.
web: setup
	@scripts/build-web local

web-e2e: setup
	@scripts/build-web e2e

cxx: setup web
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

build: web cxx

run: build
	@node scripts/stack.mjs --data .data --static web/out --app $(BUILD_DIR)/shell/scribbix

test: build web-e2e
	@BUILD_DIR=$(BUILD_DIR) node scripts/test-all.mjs $(SUITES)

package: build
	@BUILD_DIR=$(BUILD_DIR) scripts/package

bench: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DSCRIBBIX_BUILD_BENCH=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)
	@scripts/run-bench

# The C++ tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: setup web
	@cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCRIBBIX_SANITIZE=ON -DSCRIBBIX_BUILD_BENCH=OFF >/dev/null
	@cmake --build build-asan -j $(JOBS) --target cxx-tests
	@BUILD_DIR=build-asan node scripts/test-all.mjs cxx

clean:
	rm -rf $(BUILD_DIR) build-asan web/out
