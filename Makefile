# The two commands of the README do all set-up on a fresh machine:
#   make run   installs what is missing, builds, analyses the bundled sample fleet
#   make test  installs what is missing, builds, runs every test
#   make gui   installs what is missing, builds, opens the window (needs a display)
.PHONY: deps build run gui test asan bench bench-summary clean

BUILD_DIR := build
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

bench: build
	@bench/run_whole.sh

bench-summary: build
	@bench/run_summary.sh

clean:
	rm -rf $(BUILD_DIR) build-asan build-tsan
