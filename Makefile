# The one entry point. CMake does the building; this file only names the steps.
BUILD     ?= build
ASAN      ?= build-asan
TSAN      ?= build-tsan
FUZZBUILD ?= build-fuzz
JOBS      ?= $(shell nproc)
FUZZ_SECONDS ?= 60
# More -D options for every configure, e.g. CMAKE_FLAGS=-DRINDEL_WERROR=ON as CI builds.
CMAKE_FLAGS ?=

.PHONY: all deps build format-check run screenshots guide-pictures test test-asan test-tsan package bench bench-cli bench-dask bench-kill fuzz fuzz-run clean

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# Every C++ file as .clang-format writes it (FORMAT_BASE=<commit>: only those changed since).
format-check: deps
	bash scripts/format-check.sh $(FORMAT_BASE)

run: build
	$(BUILD)/Rindel

# The README's and the guide's screenshots (docs/*.png), taken on a virtual X display.
screenshots: build
	mkdir -p docs
	xvfb-run -a $(BUILD)/rindel-screenshots docs

# The guide's before and after pictures of near colours (docs/near-*.png), made with rindel-cli.
guide-pictures: build
	@bash scripts/install-deps.sh build bench-peers
	/usr/bin/python3 tools/near_pictures.py $(BUILD)/cli/rindel-cli docs

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DRINDEL_SANITIZE=ON -DRINDEL_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN) -j $(JOBS)
	ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)

# The core's and rindel-cli's tests under ThreadSanitizer (it cannot share a build with ASan).
# ThreadSanitizer holds a signal back until the thread reaches a safe point, so the test of
# a second signal ending the process at once cannot hold under it.
test-tsan: deps
	cmake -S . -B $(TSAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRINDEL_TSAN=ON -DRINDEL_BENCH=OFF -DRINDEL_UI=OFF $(CMAKE_FLAGS)
	cmake --build $(TSAN) -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir $(TSAN) --output-on-failure -j $(JOBS) -E '^SignalsWait\.'

# The Debian package of the build, written as $(BUILD)/rindel_<version>_<arch>.deb.
package: build
	cd $(BUILD) && cpack -G DEB

bench: build
	$(BUILD)/bench/rindel-bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	$(BUILD)/bench/rindel-ui-bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZBUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRINDEL_FUZZ=ON -DRINDEL_BENCH=OFF -DRINDEL_TESTS=OFF -DRINDEL_CLI=OFF -DRINDEL_UI=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZBUILD) -j $(JOBS)

# rindel-cli against ImageMagick, NumPy, cp, libvips and optipng; writes docs/benchmarks.md.
# The libvips peer is configured and built once the bench packages are there.
bench-cli: build
	@bash scripts/install-deps.sh build bench-peers
	cmake -S . -B $(BUILD) && cmake --build $(BUILD) -j $(JOBS) --target rindel-vips-fill
	bash bench/cli-bench.sh

# rindel-cli signalled at random moments while it replaces a 192 MB picture in place.
# rindel.dask and the module's arrays beside rindel-cli and NumPy, on a local cluster.
bench-dask: build
	PYTHONPATH=$(BUILD)/python /usr/bin/python3 bench/dask/dask_bench.py --cli $(BUILD)/cli/rindel-cli

bench-kill: build
	bash bench/kill-test.sh $(BUILD)/cli/rindel-cli

# Runs every fuzz target for FUZZ_SECONDS seconds from its seed corpus.
fuzz-run: fuzz
	bash scripts/fuzz-run.sh $(FUZZBUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN) $(TSAN) $(FUZZBUILD)
