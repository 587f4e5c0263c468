# Tarbek: `make run` and `make test` set everything up on a fresh Debian machine.
BUILD      ?= build
ASAN_BUILD ?= build-sanitize
MEMORY_BUILD ?= build-memory
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

# ccache (when installed) keeps compiled files in its own folder (~/.cache/ccache), so a later
# build on this machine, from this checkout or a fresh clone elsewhere, reuses them: paths are
# taken relative to the checkout and the build folder's own path is not part of the key.
export CCACHE_BASEDIR   ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= true
# The tests' precompiled headers are cached too.
export CCACHE_SLOPPINESS ?= pch_defines,time_macros

.PHONY: all deps build run test sanitize sanitize-memory lint format format-check bench clean \
        screenshots unity-groups

all: build

deps:
	@sh scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# `make run` builds only the engine and the batch runner (no test), then runs the demo.
run: deps $(BUILD)/build.ninja
	@echo "Building the engine and the batch runner (tarbek-run)..."
	cmake --build $(BUILD) -j $(JOBS) --target tarbek-run
	$(BUILD)/tarbek-run examples/demo.tbk

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Every test under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && LSAN_OPTIONS=suppressions=$(CURDIR)/tests/support/lsan.supp ctest --output-on-failure -j $(JOBS)

# The tests that exercise memory hardest, under the sanitizers (what CI runs): the fuzz test,
# the file readers, the record I/O layer, the command reader and scanners, the batch runner
# with its fault fixtures, and the script tests and examples through the sanitized runner (but
# the scripts labelled fit-bound, whose time is the release-built estimators' iterations).
# The floors where input meets memory (platform, core, data files, transformations, dispatch,
# the runner) are compiled under the sanitizers; the numeric kernels and the estimators are
# linked from the release build, so a script's fits run at release speed (`make sanitize`
# instruments them too).
# A sanitized run is slower, so a test may take longer than the usual limit.
SANITIZE_TARGETS = tarbek-run tbk_test_fuzz tbk_test_runner tbk_test_datafiles \
                   tbk_test_platform tbk_test_core
SANITIZE_TESTS   = ^(fuzz|runner|datafiles|platform|core|script|example)\.
ESTIMATOR_LIBRARIES = tbk_mixed tbk_fixedeffects
sanitize-memory: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target $(ESTIMATOR_LIBRARIES)
	@[ -f $(MEMORY_BUILD)/build.ninja ] || cmake -S . -B $(MEMORY_BUILD) -G Ninja \
	  -DCMAKE_BUILD_TYPE=Sanitize -DTBK_ESTIMATORS_FROM=$(CURDIR)/$(BUILD)
	cmake --build $(MEMORY_BUILD) -j $(JOBS) --target $(SANITIZE_TARGETS)
	cd $(MEMORY_BUILD) && LSAN_OPTIONS=suppressions=$(CURDIR)/tests/support/lsan.supp ctest --output-on-failure -j $(JOBS) --timeout 1200 -R '$(SANITIZE_TESTS)' -LE fit-bound

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Sanitize

# Bug-finding checks (not part of CI).
lint: $(BUILD)/build.ninja
	run-clang-tidy -quiet -p $(BUILD) 'fsrc/|platform/|apps/' 2>/dev/null || \
	  find fsrc platform apps -name '*.cpp' | xargs clang-tidy -quiet -p $(BUILD)

SOURCES = find fsrc platform apps gui res tests bench -name '*.cpp' -o -name '*.h'

format:
	$(SOURCES) | xargs clang-format -i

# Fails, naming the file and line, when a source is not formatted as .clang-format says.
format-check: deps
	$(SOURCES) | xargs clang-format --dry-run -Werror

# The benchmark run (never in CI): builds its timing programs, then sets the engine beside R
# job by job (bench/run_all.sh), BENCH_RUNS times, and reports each job's median ratio
# (bench/median_runs.sh; `make bench BENCH_RUNS=1` for one quick run). The older per-job
# benchmarks under bench/ are built by `cmake --build build-bench` and run by hand.
BENCH_TARGETS = large_data_timing command_timing function_bench tarbek-run
BENCH_RUNS ?= 5
bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTBK_BENCH=ON
	cmake --build build-bench -j $(JOBS) --target $(BENCH_TARGETS)
	sh bench/median_runs.sh build-bench 1000000 $(BENCH_RUNS)

# Pictures of the desktop application's windows and dialogs under a virtual X display (xvfb,
# installed on demand; not in CI), in $(BUILD)/screenshots; lists those that differ from
# docs/screenshots/, whose pictures were looked at by eye.
screenshots: $(BUILD)/build.ninja
	@TBK_EXTRA_PACKAGES=xvfb sh scripts/install-deps.sh
	cmake --build $(BUILD) -j $(JOBS) --target tbk_gui_screenshots
	rm -rf $(BUILD)/screenshots
	xvfb-run -a -s "-screen 0 1280x1024x24" $(BUILD)/tbk_gui_screenshots $(BUILD)/screenshots
	@for f in $(BUILD)/screenshots/*.png; do \
	  ref=docs/screenshots/$$(basename $$f); \
	  if [ ! -f $$ref ]; then echo "new:     $$f (no reference)"; \
	  elif ! cmp -s $$f $$ref; then echo "differs: $$f"; fi; \
	done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(MEMORY_BUILD) build-bench

# The groups of files the engine and the desktop compile as one unit each (after new files or
# new file-local helpers; architecture.UnityGroupsHoldNoClash checks them).
unity-groups:
	python3 scripts/unity_groups.py --write
