# Two entry points: `make test` and `make run ARGS='…'`; `make windows` and `make test-windows`
# cross-build zelk.exe and run the tests under wine (the run is cut after 30 minutes, so a test
# that hangs under wine fails the run instead of stalling it).
BUILD ?= build
WINDOWS_BUILD ?= build-windows
JOBS ?= $(shell nproc)
# Wine keeps its own Windows folder in the cache, apart from the user's ~/.wine.
WINE_ENV = WINEPREFIX=$${XDG_CACHE_HOME:-$$HOME/.cache}/zelk/wine WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' DISPLAY=

.PHONY: deps configure build test run bench clean windows windows-configure test-windows

deps:
	@scripts/deps

configure: deps
	@test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target zelk
	@$(BUILD)/zelk $(ARGS)

# Runs every bench and prints all figures; fails at the end when any missed its target.
bench: configure
	@scripts/deps bench
	@cmake --build $(BUILD) -j $(JOBS) --target benches
	@failed=""; for b in $(BUILD)/bench_*; do echo "== $$b"; $$b || failed="$$failed $$(basename $$b)"; done; \
	if [ -n "$$failed" ]; then echo "missed targets:$$failed"; exit 1; fi

# The cross-built libraries live in the cache under a key of their versions; the build folder
# is configured again when that prefix changes.
windows-configure:
	@scripts/deps windows
	@prefix=$$(JOBS=$(JOBS) scripts/windows-deps) && \
	if [ ! -f $(WINDOWS_BUILD)/build.ninja ] || [ "$$(cat $(WINDOWS_BUILD)/.prefix 2>/dev/null)" != "$$prefix" ]; then \
	  cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	    -DZELK_WINDOWS_PREFIX="$$prefix" >/dev/null && echo "$$prefix" > $(WINDOWS_BUILD)/.prefix; fi

windows: windows-configure
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target zelk

test-windows: windows-configure
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS)
	@cd $(WINDOWS_BUILD) && $(WINE_ENV) timeout 1800 wine zelk_tests.exe --gtest_brief=1

clean:
	rm -rf $(BUILD) $(WINDOWS_BUILD)
