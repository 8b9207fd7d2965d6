# Front door of the build. `make run` builds and starts the tool set; `make test`
# builds everything with the sanitizers and runs every test. Both install the
# Debian packages they need first (scripts/setup-deps).
BUILD      ?= build
TEST_BUILD ?= build/asan
CLANG_BUILD ?= build/clang
JOBS       ?= $(shell nproc)
CMAKE_GEN  := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all deps test-deps build run docs test test-clang test-arm64 test-setups bench soak fuzz install clean

all: build

deps:
	@scripts/setup-deps build

test-deps:
	@scripts/setup-deps test

build: deps
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANEL_TESTS=OFF -DORVANEL_BENCH=OFF
	cmake --build $(BUILD) -j $(JOBS)

# manual finds the page files built beside it (build/bin/manualp.fil) when the
# current directory holds none.
run: build
	@exec $(BUILD)/bin/manual

# The manual and the examples as web pages, written from the page sources
# by pages/pagehtml with the rest of the build (make install puts them into
# share/doc/orvanel/html).
docs: build
	@echo "The web manual: $(BUILD)/docs/html/index.html"

test: test-deps
	@test -f $(TEST_BUILD)/CMakeCache.txt || cmake -S . -B $(TEST_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DORVANEL_SANITIZE=ON -DORVANEL_BENCH=OFF
	cmake --build $(TEST_BUILD) -j $(JOBS)
	@scripts/run-tests $(TEST_BUILD) -j $(JOBS) --timeout 600
	@$(MAKE) --no-print-directory test-clang
	@$(MAKE) --no-print-directory test-arm64

# The same suite built by clang (no sanitizers: the build above has them), so
# that the code stays clean for both compilers and no test leans on one of
# them (an unspecified order of evaluation, say).
test-clang: test-deps
	@test -f $(CLANG_BUILD)/CMakeCache.txt || CC=clang CXX=clang++ cmake -S . -B $(CLANG_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DORVANEL_BENCH=OFF
	cmake --build $(CLANG_BUILD) -j $(JOBS)
	@scripts/run-tests $(CLANG_BUILD) -j $(JOBS) --timeout 600

# The engine and its tests built for 64-bit ARM and run under qemu-user (a
# few minutes); skipped, saying why, without the cross compiler or qemu.
test-arm64: test-deps
	@JOBS=$(JOBS) scripts/test-arm64 build/arm64 || { rc=$$?; [ $$rc -eq 77 ] || exit $$rc; }

# make test on fresh clones as root in a private directory whose path has a
# blank, and as an ordinary user (scripts/try-setups; needs root).
test-setups:
	@scripts/try-setups $(JOBS)

bench: test-deps
	@test -f build/bench/CMakeCache.txt || cmake -S . -B build/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DORVANEL_TESTS=OFF -DORVANEL_BENCH=ON
	cmake --build build/bench -j $(JOBS) --target kf_bench
	build/bench/bin/kf_bench --dir build/bench/work $(BENCH_ARGS)

soak: test-deps
	@test -f build/bench/CMakeCache.txt || cmake -S . -B build/bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DORVANEL_TESTS=OFF -DORVANEL_BENCH=ON
	cmake --build build/bench -j $(JOBS) --target kf_soak
	build/bench/bin/kf_soak --dir build/bench/soak $(SOAK_ARGS)

fuzz: test-deps
	JOBS=$(JOBS) fuzz/run_fuzz.sh $(or $(FUZZ_SECONDS),300) build/fuzz

# bash-completion looks for kfutil's completion under /usr/local/share and
# /usr/share, and under any other prefix only through XDG_DATA_DIRS.
install: build
	cmake --install $(BUILD) --strip $(if $(PREFIX),--prefix $(PREFIX))
	@case "$(abspath $(PREFIX))" in ""|/usr|/usr/local) ;; *) \
	  echo "For bash to complete kfutil's words, add $(abspath $(PREFIX))/share to XDG_DATA_DIRS:"; \
	  echo '  export XDG_DATA_DIRS=$(abspath $(PREFIX))/share:$${XDG_DATA_DIRS:-/usr/local/share:/usr/share}';; esac

clean:
	rm -rf $(BUILD)
