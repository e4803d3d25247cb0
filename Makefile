# Two entry points: `make test` and `make run ARGS='…'`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build test run bench clean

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

clean:
	rm -rf $(BUILD)
