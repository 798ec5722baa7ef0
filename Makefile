# Front door of the project. Each target installs what is missing, configures
# its own build directory under build/ and builds incrementally.
#   make demo   build the library and run the command-line host against config/
#   make test   build with AddressSanitizer and UndefinedBehaviorSanitizer, run every test;
#               then every test again in the Release build of make bench, the threaded
#               ones (CTest label "threaded") under ThreadSanitizer, and each fuzz target
#               briefly (FUZZ_SMOKE_SECONDS)
#   make bench  build in Release and run the benchmarks
#   make fuzz   build the fuzz targets with clang and run each for FUZZ_SECONDS

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 30
FUZZ_SMOKE_SECONDS ?= 3
CMAKE_GEN := -G Ninja
SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp
TSAN_ENV := TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan.supp

.PHONY: all deps demo test test-asan test-release test-tsan fuzz-smoke bench fuzz clean

all: demo

deps:
	@bash scripts/install-deps.sh

build/dev/build.ninja: | deps
	cmake -S . -B build/dev $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build/asan/build.ninja: | deps
	cmake -S . -B build/asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DHOLVINE_SANITIZE=ON

# One Release build serves the benchmarks and the Release test run.
build/release/build.ninja: | deps
	cmake -S . -B build/release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release \
	  -DHOLVINE_TESTS=ON -DHOLVINE_BENCH=ON

build/tsan/build.ninja: | deps
	cmake -S . -B build/tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHOLVINE_TSAN=ON

build/fuzz/build.ninja: | deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DHOLVINE_TESTS=OFF -DHOLVINE_FUZZ=ON

demo: deps build/dev/build.ninja
	cmake --build build/dev -j $(JOBS)
	bash scripts/demo.sh build/dev

# The parts run one after the other, even under make -j.
test: deps
	$(MAKE) --no-print-directory test-asan
	$(MAKE) --no-print-directory test-release
	$(MAKE) --no-print-directory test-tsan
	$(MAKE) --no-print-directory fuzz-smoke

test-asan: build/asan/build.ninja
	cmake --build build/asan -j $(JOBS)
	cd build/asan && $(SANITIZER_ENV) ctest -j $(JOBS) --output-on-failure --timeout 600

test-release: build/release/build.ninja
	cmake --build build/release -j $(JOBS)
	cd build/release && ctest -j $(JOBS) --output-on-failure --timeout 600

test-tsan: build/tsan/build.ninja
	cmake --build build/tsan -j $(JOBS)
	cd build/tsan && $(TSAN_ENV) ctest -L threaded -j $(JOBS) --output-on-failure --timeout 900

# A broken fuzz build cannot land: every target built and run briefly.
fuzz-smoke: build/fuzz/build.ninja
	cmake --build build/fuzz -j $(JOBS)
	bash scripts/run-fuzzers.sh build/fuzz $(FUZZ_SMOKE_SECONDS)

bench: deps build/release/build.ninja
	cmake --build build/release -j $(JOBS)
	bash scripts/run-benchmarks.sh build/release

fuzz: deps build/fuzz/build.ninja
	cmake --build build/fuzz -j $(JOBS)
	bash scripts/run-fuzzers.sh build/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build
