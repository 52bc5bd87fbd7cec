BUILD  ?= build
PREFIX ?= /usr/local
ARGS   ?=
# The same library, binary and tests built with AddressSanitizer and UBSan (clang).
ASAN_BUILD ?= build-asan
CLANGXX    ?= $(firstword $(shell command -v clang++-14 clang++ 2>/dev/null))
JOBS       ?= 8
# The fuzz targets, with the same sanitizers and libFuzzer. `make fuzz` runs each for SECONDS
# seconds at once, one core each; `make test` runs each for 10.
FUZZ_BUILD ?= build-fuzz
SECONDS    ?= 60
# Leak detection on, and a status of its own for any sanitizer report, so that a test
# expecting the binary's usual status 1 cannot mistake a report for it.
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:exitcode=86 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:exitcode=86

.PHONY: all bootstrap configure build run test bench install format clean \
        asan-configure asan-build fuzz-configure fuzz-build builds \
        test-plain test-asan test-fuzz fuzz

all: build

bootstrap:
	@./scripts/bootstrap

configure: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD)

run: build
	@./$(BUILD)/corvane $(ARGS)

asan-configure: bootstrap
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=$(CLANGXX) -DCORVANE_SANITIZE=ON >/dev/null

asan-build: asan-configure
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

# With no clang++ the folder stays unconfigured and tests/fuzz/run says the targets are skipped.
fuzz-configure: bootstrap
	@if [ -n "$(CLANGXX)" ]; then cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=$(CLANGXX) -DCORVANE_SANITIZE=ON -DCORVANE_FUZZ=ON >/dev/null; fi

fuzz-build: fuzz-configure
	@if [ -f $(FUZZ_BUILD)/build.ninja ]; then cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets; fi

# The build folders side by side: one's link steps overlap the others' compiling.
builds: bootstrap
	@$(MAKE) --no-print-directory -j3 build asan-build fuzz-build

test-plain:
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan:
	@cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS)

test-fuzz:
	@./tests/fuzz/run $(FUZZ_BUILD) 10

test: builds
	@$(MAKE) --no-print-directory test-plain
	@echo "== the same tests under AddressSanitizer and UndefinedBehaviorSanitizer"
	@$(MAKE) --no-print-directory test-asan
	@echo "== fuzz targets, 10 s each"
	@$(MAKE) --no-print-directory test-fuzz

fuzz: fuzz-build
	@./tests/fuzz/run $(FUZZ_BUILD) $(SECONDS)

# Benchmarks time a Release build of their own; every executable file in bench/ is one.
BENCH_BUILD ?= build-release

bench: bootstrap
	@cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BENCH_BUILD) --target corvane bench_pair bench_startup_floor list_floor bench_make_mods
	@for b in bench/*; do \
	  if [ -f "$$b" ] && [ -x "$$b" ]; then \
	    echo "== $$b"; BUILD=$(CURDIR)/$(BENCH_BUILD) "$$b" || exit 1; \
	  fi; \
	done

install: build
	install -d $(DESTDIR)$(PREFIX)/bin
	install -m 0755 $(BUILD)/corvane $(DESTDIR)$(PREFIX)/bin/corvane

format:
	@find src tests -name '*.cpp' -o -name '*.hpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD)
