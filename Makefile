BUILD  ?= build
PREFIX ?= /usr/local
ARGS   ?=

.PHONY: all bootstrap configure build run test bench install format clean

all: build

bootstrap:
	@./scripts/bootstrap

configure: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD)

run: build
	@./$(BUILD)/corvane $(ARGS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j 8

# Benchmarks time a Release build of their own; every executable file in bench/ is one.
BENCH_BUILD ?= build-release

bench: bootstrap
	@cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BENCH_BUILD) --target corvane bench_pair bench_startup_floor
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
	rm -rf $(BUILD) $(BENCH_BUILD)
