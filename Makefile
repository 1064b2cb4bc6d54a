# rasterkit: `make run` and `make test` do all the set-up on a fresh Debian machine.
BUILD         ?= build
ASAN_BUILD    ?= build-asan
RELEASE_BUILD ?= build-release
CLANG_BUILD   ?= build-clang
JOBS          ?= $(shell nproc)
CMAKE_ARGS    ?=
# Our own builds treat warnings as errors; a plain `cmake` configure leaves them warnings.
OUR_CMAKE_ARGS = -DRASTERKIT_WERROR=ON $(CMAKE_ARGS)
# ccache, when installed, makes rebuilding unchanged sources cheap, in this checkout or another.
CCACHE := $(shell command -v ccache 2>/dev/null)
ifneq ($(CCACHE),)
OUR_CMAKE_ARGS += -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
endif
# Every C++ source of ours, for the format check.
FORMAT_FOLDERS = base settings i18n engine batch app ui prefs_ui tests fuzz bench

.PHONY: all deps build run window test asan release clang format-check fuzz clean

all: build

deps:
	./scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(OUR_CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

# Converts the Targa files in samples/ into out/ as png and prints the report.
run: build
	mkdir -p out
	./$(BUILD)/app/rasterkit -i samples -o out -c png

# Opens the window face (needs a display) with the Targa files of samples/ queued.
window: build
	RASTERKIT_QUEUE=$(CURDIR)/samples ./$(BUILD)/app/rasterkit

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The engine and batch tests under AddressSanitizer and UndefinedBehaviorSanitizer.
asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DRASTERKIT_SANITIZE=ON $(OUR_CMAKE_ARGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp ctest --output-on-failure -j $(JOBS) -L unit

# Builds (without running) everything as a packager would: a Release build with GCC...
release: deps
	cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release $(OUR_CMAKE_ARGS)
	cmake --build $(RELEASE_BUILD) -j $(JOBS)

# ...and a build with Clang (CLANG_BUILD_TYPE, default Debug).
CLANG_BUILD_TYPE ?= Debug
clang: deps
	cmake -S . -B $(CLANG_BUILD) -DCMAKE_BUILD_TYPE=$(CLANG_BUILD_TYPE) \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ $(OUR_CMAKE_ARGS)
	cmake --build $(CLANG_BUILD) -j $(JOBS)

# Fails when any C++ source is not formatted as .clang-format says (run clang-format -i on it).
format-check: deps
	find $(FORMAT_FOLDERS) -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z | \
	  xargs -0 clang-format --dry-run --Werror

# Fuzzes the Targa front check and the decoder behind it (FUZZ_SECONDS, default 60).
fuzz: deps
	./scripts/fuzz.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(RELEASE_BUILD) $(CLANG_BUILD) build-fuzz out
