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

PACKAGE_DIR    ?= build-package
PORTABLE_DIR   ?= build-portable
# More cmake options for every build dir (e.g. the ccache launchers).
CMAKE_ARGS     ?=

# ccache, when installed (the test group installs it), keeps what was compiled
# in its own directory outside the checkout, so a new clone or another build
# dir of the same sources compiles only what changed. CCACHE= turns it off.
CCACHE         ?= $(shell command -v ccache 2>/dev/null)
ifneq ($(CCACHE),)
CCACHE_FLAGS    = -DCMAKE_C_COMPILER_LAUNCHER=$(CCACHE) -DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE)
# Paths below the checkout count as relative, so two clones share entries.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1
endif

CMAKE_FLAGS = -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DVEMO_WERROR=$(WERROR) $(CCACHE_FLAGS) $(CMAKE_ARGS)

.PHONY: all bootstrap build demo test build-sanitize test-sanitize build-fuzz fuzz run install \
  package package-check portable test-portable lint format clean bench test-debian13

all: build

# Each target installs the Debian packages of the groups it needs and no
# more (scripts/bootstrap --help lists them); `make bootstrap` all groups.
bootstrap:
	@scripts/bootstrap build test lab bench fuzz lint

build:
	@scripts/bootstrap build test
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR)

test: build
	@scripts/bootstrap lab
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(CTEST_JOBS)

# The other supported release: `make test` and `make package-check` inside
# a Debian 13 system root made from Debian's archive (scripts/debian-root:
# kept in ~/.cache/vemochecker/roots, made anew once a week), with build
# directories of their own beside ours and a compiler cache of that root's.
# The root starts with nothing but apt and make: what the build and the
# tests need, scripts/bootstrap installs there as it does here.
DEBIAN13_DIRS = BUILD_DIR=build-debian13 PACKAGE_DIR=build-package-debian13 \
  SANITIZE_DIR=build-sanitize-debian13 TSAN_DIR=build-tsan-debian13 FUZZ_DIR=build-fuzz-debian13
test-debian13:
	@scripts/bootstrap roots
	scripts/debian-root ensure debian13 trixie make
	scripts/debian-root run debian13 -- \
	  make test package-check $(DEBIAN13_DIRS) WERROR=$(WERROR) CTEST_JOBS=$(CTEST_JOBS) CMAKE_ARGS="$(CMAKE_ARGS)"

build-sanitize:
	@scripts/bootstrap build test lab
	cmake -S . -B $(SANITIZE_DIR) $(CMAKE_FLAGS) -DVEMO_SANITIZE=ON
	cmake --build $(SANITIZE_DIR)

test-sanitize: build-sanitize
	ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(CTEST_JOBS)

# The program in the simulated service network (lab/): its window when a
# display exists, else console mode. SCENARIO=name picks another scenario
# (lab/run --list).
SCENARIO ?= all-passes
demo:
	@scripts/bootstrap build test run lab
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) --target vemochecker
	lab/run --build $(BUILD_DIR) --window $(SCENARIO)

# Builds the program if it is missing or out of date and starts it; it checks
# the servers built into it (see README).
run:
	@scripts/bootstrap build test run
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) --target vemochecker
	$(BUILD_DIR)/vemochecker

# Start-up, memory and time to verdict against a bare Qt window and the
# network's floor, next to the same checks made with standard tools; prints
# the table that README's performance section carries. BENCH_RUNS=N runs each.
bench:
	@scripts/bootstrap build test run lab bench
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) --target vemochecker bench_vemochecker_startup bench_bare_window bench_plain_equivalent
	bench/run $(BUILD_DIR)

# Installs what `make` built: PREFIX=/usr/local unless given; DESTDIR works
# as usual. It installs no packages and configures nothing; a build that is
# out of date is brought up to date as the user who owns it, so `sudo make
# install` leaves no root-owned files in the build (cmake's
# install_manifest.txt is given back to the build's owner too).
PREFIX ?= /usr/local
install:
	@scripts/build-as-owner $(BUILD_DIR) vemochecker vemo_doc_files
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)
	@chown --reference=$(BUILD_DIR) $(BUILD_DIR)/install_manifest.txt 2>/dev/null || true

# The Debian package, in $(PACKAGE_DIR): a build of its own without tests,
# with Debian's build flags and every hardening feature (bind-now is not
# one of dpkg-buildflags' defaults), checked for them.
DPKG_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
package:
	@scripts/bootstrap build
	cmake -S . -B $(PACKAGE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF \
	  -DVEMO_WERROR=$(WERROR) $(CMAKE_ARGS) \
	  -DCMAKE_CXX_FLAGS="$$($(DPKG_FLAGS) CPPFLAGS) $$($(DPKG_FLAGS) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(DPKG_FLAGS) LDFLAGS)" \
	  -DCMAKE_MODULE_LINKER_FLAGS="$$($(DPKG_FLAGS) LDFLAGS)"
	cmake --build $(PACKAGE_DIR)
	cd $(PACKAGE_DIR) && cpack -G DEB
	scripts/check-hardening $(PACKAGE_DIR)/vemochecker $(PACKAGE_DIR)/vemochecker-window.so

# The portable program: one tar.gz that runs from any folder without root
# (scripts/make-portable), $(PORTABLE_DIR)/vemochecker-VERSION-x86_64.tar.gz
# and its .sha256. Its program is built as the package's is (Debian's
# flags, every hardening feature), in a build of its own without tests; the
# archive's times are the last commit's (SOURCE_DATE_EPOCH), so two builds
# of one commit give the same bytes. Qt's resource compiler would write each
# icon's file time (the checkout's) into the window module: one fixed time
# instead, the same for every commit, so a build dir that is only brought
# up to date keeps it too.
portable:
	@scripts/bootstrap build portable
	cmake -S . -B $(PORTABLE_DIR)/build -G Ninja -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF \
	  -DVEMO_WERROR=$(WERROR) $(CCACHE_FLAGS) $(CMAKE_ARGS) \
	  -DCMAKE_CXX_FLAGS="$$($(DPKG_FLAGS) CPPFLAGS) $$($(DPKG_FLAGS) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(DPKG_FLAGS) LDFLAGS)" \
	  -DCMAKE_MODULE_LINKER_FLAGS="$$($(DPKG_FLAGS) LDFLAGS)"
	QT_RCC_SOURCE_DATE_OVERRIDE=1 cmake --build $(PORTABLE_DIR)/build
	scripts/check-hardening $(PORTABLE_DIR)/build/vemochecker $(PORTABLE_DIR)/build/vemochecker-window.so
	scripts/make-portable $(PORTABLE_DIR)/build $(PORTABLE_DIR)

# The portable program as a user without root meets it: unpacked and run in
# Debian 12 and 13 system roots that hold only what a desktop has (made once
# with mmdebstrap and kept in ~/.cache/vemochecker, entered with bwrap), the
# console and the window in the lab; then the same commit built again in a
# fresh clone must give the same bytes.
test-portable: portable
	@scripts/bootstrap test lab roots
	tests/e2e/portable-test $(PORTABLE_DIR)/vemochecker-*.tar.gz $(PORTABLE_DIR)/build $(PORTABLE_DIR)/test
	tests/e2e/portable-reproducible $(PORTABLE_DIR)/vemochecker-*.tar.gz $(PORTABLE_DIR)/again

# The package as a packager checks it: contents, metainfo, desktop entry,
# hardening of the packaged program, and lintian --pedantic.
package-check: package
	@scripts/bootstrap lint
	tests/program/package-test --hardened --deb $(PACKAGE_DIR)/vemochecker_*.deb $(PACKAGE_DIR) \
	  $$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' $(PACKAGE_DIR)/CMakeCache.txt)
	lintian --pedantic --fail-on error,warning,info,pedantic $(PACKAGE_DIR)/vemochecker_*.deb

# shellcheck on every shell script (found by their first line), the Python
# peers compiled and checked by pyflakes.
lint:
	@scripts/bootstrap lint
	scripts/lint

# libFuzzer targets (clang, with ASan and UBSan) in a build of their own;
# each runs FUZZ_SECONDS from the committed seed corpus.
build-fuzz:
	@scripts/bootstrap build fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) $(CMAKE_FLAGS) -DVEMO_FUZZ=ON
	cmake --build $(FUZZ_DIR)

fuzz: build-fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz $(FUZZ_DIR)

# ThreadSanitizer: only the tests of the code that runs threads (the log,
# the platform's lock, waits and HTTP client, the engine, the window, the
# program's start-up and console mode); any report fails its test. The system libraries are not instrumented, so ThreadSanitizer cannot
# see their own locks: the heap and memory calls they make are not checked
# (ignore_noninstrumented_modules), and tests/tsan.supp holds what remains.
.PHONY: build-tsan test-tsan
TSAN_LABELS = log;platform;diagnosis;window;program;app;console
TSAN_RUN_OPTIONS = suppressions=$(CURDIR)/tests/tsan.supp ignore_noninstrumented_modules=1 \
  second_deadlock_stack=1
build-tsan:
	@scripts/bootstrap build test
	cmake -S . -B $(TSAN_DIR) $(CMAKE_FLAGS) -DVEMO_TSAN=ON -DVEMO_TEST_LABELS="$(TSAN_LABELS)"
	cmake --build $(TSAN_DIR)

test-tsan: build-tsan
	TSAN_OPTIONS="$(TSAN_RUN_OPTIONS) $(TSAN_OPTIONS)" \
	  ctest --test-dir $(TSAN_DIR) --output-on-failure -j $(CTEST_JOBS) -L '$(subst ;,|,$(TSAN_LABELS))'

format:
	find src tests -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(FUZZ_DIR) $(TSAN_DIR) $(PACKAGE_DIR) $(PORTABLE_DIR)
