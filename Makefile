# The two commands of the README do all set-up on a fresh machine:
#   make run   installs what is missing, builds, analyses the bundled sample fleet
#   make test  installs what is missing, builds, runs every test
#   make gui   installs what is missing, builds, opens the window (needs a display)
# and two more put the programs on a machine:
#   make install   installs the build under PREFIX (default /usr/local), honouring DESTDIR
#   make package   builds the Debian packages quorvane-cli and quorvane under build-package/
#                  and checks them with lintian and tests/install/package_test.py
#   make package-reproducible   builds the packages twice in two fresh folders and compares
#                  them byte for byte (slow: two whole builds)
# and one more builds and tests the Windows programs on this machine:
#   make windows   MinGW-w64 cross-build under build-windows/, its tests under Wine, the MSI
#                  and the portable zip
.PHONY: deps build run gui test asan tsan fuzz format format-check tidy bench bench-summary bench-windows install package \
        package-reproducible windows clean

BUILD_DIR := build
PACKAGE_DIR := build-package
SAMPLE_DIR := $(BUILD_DIR)/sample-fleet
JOBS ?= $(shell nproc)
# WERROR=ON makes warnings in our own code errors (CI builds so); the setting is kept in the
# build folder's cache until given again.
WERROR ?=
WERROR_ARG = $(if $(WERROR),-DQUORVANE_WERROR=$(WERROR))

deps:
	@scripts/install-deps

build: deps
	@cmake --preset default $(WERROR_ARG) >/dev/null
	@cmake --build --preset default -j $(JOBS)

run: build
	@python3 tools/gen_sample_fleet.py $(SAMPLE_DIR)
	$(BUILD_DIR)/bin/quorvane-cli $(RUN_ARGS) $(SAMPLE_DIR)

# Run from the build tree, the window finds its icon through QUORVANE_DATA_DIR.
gui: build
	QUORVANE_DATA_DIR=$(CURDIR) $(BUILD_DIR)/bin/quorvane

test: build
	@ctest --preset default -j $(JOBS)

asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@ctest --preset asan -j $(JOBS)

# The threaded parts under ThreadSanitizer: the pool, the embedding, a directory's files read side
# by side and whole runs.
tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS) --target core_test report_test run_test analysis_test
	@ctest --preset tsan -j $(JOBS) -R '^(TaskPool|LogEmbedder|LogTextReader|BlockPool|GzipChunks|WriteFileAtomically|ReplacedFile|AnalyzeDirectory|AnalyzeFleet|ThreadedFleet)\.'

# Builds the fuzz targets with clang (libFuzzer, address and undefined sanitizers) and runs
# each in turn for FUZZ_SECONDS over its corpus in tests/fuzz/corpus (see tests/fuzz/README.md).
FUZZ_SECONDS ?= 60
fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@tests/fuzz/run.sh $(FUZZ_SECONDS)

# The sources against .clang-format, and the checks of .clang-tidy over our own code.
FORMAT_FILES = git ls-files -- '*.cpp' '*.h' ':!:tests/browser/node_modules'
format-check: deps
	@$(FORMAT_FILES) | xargs clang-format --dry-run -Werror
	@echo "format-check: every source file follows .clang-format"

format:
	@$(FORMAT_FILES) | xargs clang-format -i

# run-clang-tidy analyses each source file under src/ once, as the configured build folder's
# compile_commands.json compiles it (no build needed); a finding in a header shows once however
# many sources include it. Any finding fails the target.
tidy: deps
	@cmake --preset default $(WERROR_ARG) >/dev/null
	@run-clang-tidy -p $(BUILD_DIR) -j $(JOBS) -quiet "$(CURDIR)/src/" >$(BUILD_DIR)/tidy.log 2>&1 || \
	  { sed 's/\x1b\[[0-9;]*m//g' $(BUILD_DIR)/tidy.log | grep -E "(warning|error):" | sort -u | grep . || \
	      tail -n 20 $(BUILD_DIR)/tidy.log; \
	    echo "tidy: findings in src/ (the whole output is in $(BUILD_DIR)/tidy.log)"; exit 1; }
	@echo "tidy: no findings in src/"

bench: build
	@bench/run_whole.sh

bench-summary: build
	@bench/run_summary.sh

# Often run as root (sudo make install): an existing build is only brought up to date, not
# configured again, so the build folder keeps its owner.
install:
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then $(MAKE) --no-print-directory build; fi
	@cmake --build $(BUILD_DIR) -j $(JOBS)
	cmake --install $(BUILD_DIR) --strip $(if $(PREFIX),--prefix "$(PREFIX)")

# scripts/build-package builds with Debian's compiler and linker flags (hardening included)
# and makes both packages; lintian and the package test check them.
PACKAGES = $(PACKAGE_DIR)/quorvane-cli_*.deb $(PACKAGE_DIR)/quorvane_*.deb
package:
	@scripts/install-deps --package
	@JOBS=$(JOBS) scripts/build-package $(PACKAGE_DIR)
	@lintian -I --fail-on error,warning $(PACKAGES)
	@QUORVANE_PACKAGE_DIR=$(PACKAGE_DIR) python3 tests/install/package_test.py
	@echo "Packages: $$(ls $(PACKAGES) | tr '\n' ' ')(lintian: no errors or warnings)"

# Two builds of the packages from this tree, each in a fresh folder of its own, must give the
# same bytes.
package-reproducible:
	@scripts/install-deps --package
	@JOBS=$(JOBS) python3 tests/install/reproducible_test.py

# The Windows build: its libraries and wxWidgets are built once from Debian's source packages
# into a cache folder outside the tree (scripts/windows-deps prints their prefixes), the
# programs cross-built with MinGW-w64, the packages made, and every test run under Wine (the
# window's on a virtual display); the comparison with the Linux build needs that build too.
WINDOWS_DIR := build-windows
windows: build
	@scripts/install-deps --windows
	@prefix=$$(scripts/windows-deps | tail -n 1) && wx=$$(scripts/windows-deps wx | tail -n 1) && \
	  cmake --preset windows -DQUORVANE_WINDOWS_DEPS_PREFIX="$$prefix" \
	    -DQUORVANE_WINDOWS_WX_PREFIX="$$wx" $(WERROR_ARG) >/dev/null
	@cmake --build --preset windows -j $(JOBS)
	@cmake --build --preset windows --target windows-packages -j $(JOBS) >/dev/null
	@ctest --preset windows -j $(JOBS)
	@echo "Windows packages: $$(ls $(WINDOWS_DIR)/quorvane-*-x64.msi) $$(ls $(WINDOWS_DIR)/quorvane-*-x64.zip)"

bench-windows: build
	@bench/run_windows.sh

clean:
	rm -rf $(BUILD_DIR) build-asan build-tsan build-fuzz $(PACKAGE_DIR) $(WINDOWS_DIR)
