BUILD  ?= build
PREFIX ?= /usr/local
ARGS   ?=

.PHONY: all bootstrap configure build run test install format clean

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

install: build
	install -d $(DESTDIR)$(PREFIX)/bin
	install -m 0755 $(BUILD)/corvane $(DESTDIR)$(PREFIX)/bin/corvane

format:
	@find src tests -name '*.cpp' -o -name '*.hpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD)
