# Thin wrapper over CMake presets. `make run` and `make test` do the whole set-up.
.PHONY: all deps build run test test-ci test-asan package format clean

JOBS ?= $(shell nproc)

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)

# Builds only the program it starts, not the tests.
run: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS) --target scoffler
	@scripts/run.sh build/dev

test: deps test-ci test-asan

test-ci:
	cmake --preset ci
	cmake --build --preset ci -j $(JOBS)
	ctest --preset ci -j $(JOBS)

test-asan:
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

# build/dev/scoffler_VERSION_amd64.deb
package: build
	cd build/dev && cpack -G DEB

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
