# The two commands of the README do all set-up on a fresh machine:
#   make run   installs what is missing, builds, analyses the bundled sample fleet
#   make test  installs what is missing, builds, runs every test
#   make gui   installs what is missing, builds, opens the window (needs a display)
# and two more put the programs on a machine:
#   make install   installs the build under PREFIX (default /usr/local), honouring DESTDIR
#   make package   builds the Debian package under build-package/ and checks it with lintian
# and one more builds and tests the Windows programs on this machine:
#   make windows   MinGW-w64 cross-build under build-windows/, its tests under Wine, the MSI
#                  and the portable zip
.PHONY: deps build run gui test asan tsan fuzz bench bench-summary bench-windows install package \
        windows clean

BUILD_DIR := build
PACKAGE_DIR := build-package
SAMPLE_DIR := $(BUILD_DIR)/sample-fleet
JOBS ?= $(shell nproc)

deps:
	@scripts/install-deps

build: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS)

run: build
	@python3 tools/gen_sample_fleet.py $(SAMPLE_DIR)
	$(BUILD_DIR)/bin/quorvane-cli $(RUN_ARGS) $(SAMPLE_DIR)

gui: build
	$(BUILD_DIR)/bin/quorvane

test: build
	@ctest --preset default -j $(JOBS)

asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@ctest --preset asan -j $(JOBS)

# The threaded parts under ThreadSanitizer: the pool, the embedding and whole runs.
tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS) --target core_test report_test run_test
	@ctest --preset tsan -j $(JOBS) -R '^(TaskPool|LogEmbedder|LogTextReader|GzipChunks|WriteFileAtomically|AnalyzeFleet|ThreadedFleet)\.'

# Builds the fuzz targets with clang (libFuzzer, address and undefined sanitizers) and runs
# each in turn for FUZZ_SECONDS over its corpus in tests/fuzz/corpus (see tests/fuzz/README.md).
FUZZ_SECONDS ?= 60
fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@tests/fuzz/run.sh $(FUZZ_SECONDS)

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

# Compiler and linker flags as Debian builds its packages (hardening included).
package:
	@scripts/install-deps --package
	@export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	  cmake --preset package \
	    -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS)" \
	    -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)" >/dev/null
	@cmake --build --preset package -j $(JOBS)
	@rm -f $(PACKAGE_DIR)/quorvane_*.deb
	@cd $(PACKAGE_DIR) && cpack -G DEB
	@lintian -I --fail-on error,warning $(PACKAGE_DIR)/quorvane_*.deb
	@echo "Package: $$(ls $(PACKAGE_DIR)/quorvane_*.deb) (lintian: no errors or warnings)"

# The Windows build: its libraries and wxWidgets are built once from Debian's source packages
# into a cache folder outside the tree (scripts/windows-deps prints their prefixes), the
# programs cross-built with MinGW-w64, the packages made, and every test run under Wine (the
# window's on a virtual display); the comparison with the Linux build needs that build too.
WINDOWS_DIR := build-windows
windows: build
	@scripts/install-deps --windows
	@prefix=$$(scripts/windows-deps | tail -n 1) && wx=$$(scripts/windows-deps wx | tail -n 1) && \
	  cmake --preset windows -DQUORVANE_WINDOWS_DEPS_PREFIX="$$prefix" \
	    -DQUORVANE_WINDOWS_WX_PREFIX="$$wx" >/dev/null
	@cmake --build --preset windows -j $(JOBS)
	@cmake --build --preset windows --target windows-packages -j $(JOBS) >/dev/null
	@ctest --preset windows -j $(JOBS)
	@echo "Windows packages: $$(ls $(WINDOWS_DIR)/quorvane-*-x64.msi) $$(ls $(WINDOWS_DIR)/quorvane-*-x64.zip)"

bench-windows: build
	@bench/run_windows.sh

clean:
	rm -rf $(BUILD_DIR) build-asan build-tsan build-fuzz $(PACKAGE_DIR) $(WINDOWS_DIR)
