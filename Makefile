# Top-level entry points. `make test` is what CI runs.
BUILD_DIR      ?= build
SANITIZE_DIR   ?= build-sanitize
FUZZ_DIR       ?= build-fuzz
TSAN_DIR       ?= build-tsan
FUZZ_SECONDS   ?= 30
BUILD_TYPE     ?= RelWithDebInfo
CTEST_JOBS     ?= 6
WERROR         ?= OFF
ifeq ($(CI),true)
WERROR := ON
endif

CMAKE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DVEMO_WERROR=$(WERROR)

.PHONY: all bootstrap build demo test build-sanitize test-sanitize build-fuzz fuzz run install package format clean bench

all: build

bootstrap:
	@scripts/bootstrap

build: bootstrap
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(CTEST_JOBS)

build-sanitize: bootstrap
	cmake -S . -B $(SANITIZE_DIR) $(CMAKE_FLAGS) -DVEMO_SANITIZE=ON
	cmake --build $(SANITIZE_DIR)

test-sanitize: build-sanitize
	ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(CTEST_JOBS)

# The program in the simulated service network (lab/): its window when a
# display exists, else console mode. SCENARIO=name picks another scenario
# (lab/run --list).
SCENARIO ?= all-passes
demo: bootstrap
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) --target vemochecker
	lab/run --build $(BUILD_DIR) --window $(SCENARIO)

# Builds the program if it is missing or out of date and starts it; it checks
# the servers built into it (see README).
run: bootstrap
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) --target vemochecker
	$(BUILD_DIR)/vemochecker

# Start-up, memory and time to verdict against a bare Qt window and the
# network's floor, next to the same checks made with standard tools; prints
# the table that README's performance section carries. BENCH_RUNS=N runs each.
bench: bootstrap
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) --target vemochecker bench_vemochecker_startup bench_bare_window bench_plain_equivalent
	bench/run $(BUILD_DIR)

# PREFIX=/usr/local unless given; DESTDIR works as usual.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# The Debian package, in $(BUILD_DIR).
package: build
	cd $(BUILD_DIR) && cpack -G DEB

# libFuzzer targets (clang, with ASan and UBSan) in a build of their own;
# each runs FUZZ_SECONDS from the committed seed corpus.
build-fuzz: bootstrap
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) $(CMAKE_FLAGS) -DVEMO_FUZZ=ON
	cmake --build $(FUZZ_DIR)

fuzz: build-fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz $(FUZZ_DIR)

# ThreadSanitizer: only the tests of the code that runs threads (the log,
# the engine, the window, the shell and console mode); any report fails its
# test. The system libraries are not instrumented, so ThreadSanitizer cannot
# see their own locks: the heap and memory calls they make are not checked
# (ignore_noninstrumented_modules), and tests/tsan.supp holds what remains.
.PHONY: build-tsan test-tsan
TSAN_LABELS = log;diagnosis;ui;shell;console
TSAN_RUN_OPTIONS = suppressions=$(CURDIR)/tests/tsan.supp ignore_noninstrumented_modules=1 \
  second_deadlock_stack=1
build-tsan: bootstrap
	cmake -S . -B $(TSAN_DIR) $(CMAKE_FLAGS) -DVEMO_TSAN=ON -DVEMO_TEST_LABELS="$(TSAN_LABELS)"
	cmake --build $(TSAN_DIR)

test-tsan: build-tsan
	TSAN_OPTIONS="$(TSAN_RUN_OPTIONS) $(TSAN_OPTIONS)" \
	  ctest --test-dir $(TSAN_DIR) --output-on-failure -j $(CTEST_JOBS) -L '$(subst ;,|,$(TSAN_LABELS))'

format:
	find src tests -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(FUZZ_DIR) $(TSAN_DIR)
