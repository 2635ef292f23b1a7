# `make run`  : installs what is missing, builds Release and starts Quorvel.
# `make test` : installs what is missing, builds, and runs every test (then the unit tests
#               again under AddressSanitizer and UndefinedBehaviorSanitizer).
# `make package`: builds Release with Debian's hardening flags and makes the Debian package.

JOBS        ?= 2
GENERATOR   := -G Ninja
RELEASE_DIR := build/release
DEBUG_DIR   := build/debug
ASAN_DIR    := build/asan
PACKAGE_DIR := build/package

.PHONY: run test package deps build-release build-debug test-debug test-sanitize bench logo format clean

run: deps build-release
	./$(RELEASE_DIR)/Quorvel

test: deps test-debug test-sanitize

deps:
	@tools/install-deps.sh

build-release:
	cmake -S . -B $(RELEASE_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release \
	    -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_BENCHMARKS=OFF
	cmake --build $(RELEASE_DIR) --target Quorvel -j $(JOBS)

build-debug:
	cmake -S . -B $(DEBUG_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(DEBUG_DIR) -j $(JOBS)

test-debug: build-debug
	cd $(DEBUG_DIR) && ctest --output-on-failure --no-tests=error -j $(JOBS)

test-sanitize:
	cmake -S . -B $(ASAN_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=ON \
	    -DQUORVEL_BUILD_BENCHMARKS=OFF -DQUORVEL_UNIT_TESTS_ONLY=ON
	cmake --build $(ASAN_DIR) --target quorvel_unit_tests -j $(JOBS)
	cd $(ASAN_DIR) && ctest --output-on-failure --no-tests=error -j $(JOBS) -L unit

# dpkg-buildflags gives the compiler and linker flags Debian builds its packages with (hardening
# included); CMake reads CFLAGS, CXXFLAGS and LDFLAGS when it first configures the tree.
package: deps
	export DEB_BUILD_MAINT_OPTIONS=hardening=+all && eval "$$(dpkg-buildflags --export=sh)" && \
	    CFLAGS="$$CFLAGS $$CPPFLAGS" CXXFLAGS="$$CXXFLAGS $$CPPFLAGS" \
	    cmake -S . -B $(PACKAGE_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release \
	    -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_BENCHMARKS=OFF
	cmake --build $(PACKAGE_DIR) --target Quorvel quorvel_packaging_files -j $(JOBS)
	cd $(PACKAGE_DIR) && cpack -G DEB
	@echo "Package: $$(ls $(PACKAGE_DIR)/quorvel_*.deb)"

bench: deps
	cmake -S . -B build/bench $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_TESTS=OFF
	cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bench/*; do if [ -x "$$b" ] && [ -f "$$b" ]; then echo "== $$b"; "$$b"; fi; done

logo: build-debug
	./$(DEBUG_DIR)/tools/quorvel_make_logo resources/quorvel-logo.png

format:
	clang-format -i src/*.cpp src/*.h tests/*/*.cpp tests/*/*.h tests/*.cpp tools/*.cpp bench/*.cpp

clean:
	rm -rf build
