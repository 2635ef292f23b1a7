# `make run`  : installs what is missing, builds Release and starts Quorvel; on a machine with
#               no display it runs the demo below instead.
# `make demo` : one measurement from start to end on a private JACK server, with a loop of known
#               latency: for a machine without a (usable) sound card. `make demo SERVER=pipewire`
#               does it on a private PipeWire graph through PipeWire's libjack (its packages
#               unpacked into the build tree, nothing installed).
# `make test` : installs what is missing, builds, and runs every test (then the unit tests
#               again under AddressSanitizer and UndefinedBehaviorSanitizer, the engine's
#               sequencing tests under ThreadSanitizer, and a minute of fuzzing of archive
#               loading with a clang build).
# `make package`: builds Release with Debian's hardening flags and makes the Debian package.

JOBS        ?= 2
GENERATOR   := -G Ninja
RELEASE_DIR := build/release
DEBUG_DIR   := build/debug
ASAN_DIR    := build/asan
TSAN_DIR    := build/tsan
FUZZ_DIR    := build/fuzz
FUZZ_SECONDS ?= 60
PACKAGE_DIR := build/package
SERVER      ?= jack

.PHONY: run demo test package deps build-release build-debug test-debug test-sanitize test-thread test-fuzz bench logo format format-check clean

run: deps
	@if [ -n "$$DISPLAY" ]; then \
	    $(MAKE) --no-print-directory build-release && ./$(RELEASE_DIR)/Quorvel; \
	else \
	    echo "No display: running the demo measurement on a private X server and JACK server."; \
	    $(MAKE) --no-print-directory demo; \
	fi

demo: deps
	cmake -S . -B $(RELEASE_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release \
	    -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_BENCHMARKS=OFF
	cmake --build $(RELEASE_DIR) --target quorvel_demo $(if $(filter pipewire,$(SERVER)),quorvel_pipewire) -j $(JOBS)
	./$(RELEASE_DIR)/quorvel_demo --server $(SERVER) --screenshots build/demo-screenshots

test: deps format-check test-debug test-sanitize test-thread test-fuzz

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
	cmake --build $(ASAN_DIR) --target quorvel_unit_tests quorvel_engine_tests -j $(JOBS)
	cd $(ASAN_DIR) && ctest --output-on-failure --no-tests=error -j $(JOBS) -L unit

test-thread:
	cmake -S . -B $(TSAN_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE_THREAD=ON \
	    -DQUORVEL_BUILD_BENCHMARKS=OFF
	cmake --build $(TSAN_DIR) --target quorvel_sequencing_tests -j $(JOBS)
	cd $(TSAN_DIR) && ctest --output-on-failure --no-tests=error -j $(JOBS) -L thread

# A separate clang tree: libFuzzer needs clang's instrumentation of the code under test.
test-fuzz:
	cmake -S . -B $(FUZZ_DIR) $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_FUZZ=ON \
	    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUORVEL_FUZZ_SECONDS=$(FUZZ_SECONDS)
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	cd $(FUZZ_DIR) && ctest --output-on-failure --no-tests=error -L fuzz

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
	bench/report.sh build/bench/bench

logo: build-debug
	./$(DEBUG_DIR)/tools/quorvel_make_logo resources/quorvel-logo.png

# The formatter is pinned: another version formats the same rules differently.
FORMAT      := clang-format-14
FORMATTED   = $(wildcard src/*.cpp src/*.h tests/*/*.cpp tests/*/*.h tests/*.cpp tools/*.cpp bench/*.cpp)

format:
	$(FORMAT) -i $(FORMATTED)

# Fails on any file that `make format` would change.
format-check:
	$(FORMAT) --dry-run --Werror $(FORMATTED)

clean:
	rm -rf build
