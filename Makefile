# The two commands of the README do all set-up on a fresh machine:
#   make run   installs what is missing, builds, analyses the bundled sample fleet
#   make test  installs what is missing, builds, runs every test
.PHONY: deps build run test asan fuzz bench bench-summary clean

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

test: build
	@ctest --preset default -j $(JOBS)

asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@ctest --preset asan -j $(JOBS)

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

clean:
	rm -rf $(BUILD_DIR) build-asan build-fuzz
