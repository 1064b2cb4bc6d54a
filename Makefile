# rasterkit: `make run` and `make test` do all the set-up on a fresh Debian machine.
BUILD         ?= build
ASAN_BUILD    ?= build-asan
TSAN_BUILD    ?= build-tsan
RELEASE_BUILD ?= build-release
CLANG_BUILD   ?= build-clang
DEB_BUILD     ?= build-deb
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
FORMAT_FOLDERS = base settings i18n engine batch app start window ui prefs_ui tests fuzz bench

.PHONY: all deps build run window test asan tsan release clang deb deb-check format-check fuzz clean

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

# The runs that spread over helpers and converting threads (--jobs, --shard, resumed runs, two
# runs into one folder) under ThreadSanitizer, console face only. Not part of CI: it takes long.
# Reports, helpers' included, go to $(TSAN_BUILD)/report.<pid>.
TSAN_TESTS ?= Scale|Rerun|DataSafety\.TwoRuns|ConversionWorker|HelperPool
tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRASTERKIT_TSAN=ON -DRASTERKIT_GUI=OFF $(OUR_CMAKE_ARGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target rasterkit cli_tests batch_tests
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 log_path=$(CURDIR)/$(TSAN_BUILD)/report" ctest --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)'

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

# The Debian packages rasterkit_VERSION-REVISION_ARCH.deb (the console program, no window toolkit)
# and rasterkit-gui_..._ARCH.deb (the window program) in this folder, built as Debian builds
# packages: the compiler and linker flags of dpkg-buildflags with every hardening feature
# (stack protector, fortified functions, relro and immediate binding, position independence), no
# build type of CMake's on top, installed under /usr, then checked by lintian. Install them with
# `apt-get install ./rasterkit_*.deb ./rasterkit-gui_*.deb`.
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
deb: deps
	cmake -S . -B $(DEB_BUILD) -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
	  -DRASTERKIT_TESTS=OFF \
	  -DCMAKE_C_FLAGS="$$($(DEB_FLAGS) CFLAGS) $$($(DEB_FLAGS) CPPFLAGS)" \
	  -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CXXFLAGS) $$($(DEB_FLAGS) CPPFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)" \
	  -DCMAKE_MODULE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)" \
	  -DCMAKE_SHARED_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)" $(OUR_CMAKE_ARGS)
	cmake --build $(DEB_BUILD) -j $(JOBS)
	rm -f $(DEB_BUILD)/rasterkit*.deb rasterkit_*.deb rasterkit-gui_*.deb
	cd $(DEB_BUILD) && cpack -G DEB
	cp $(DEB_BUILD)/rasterkit_*.deb $(DEB_BUILD)/rasterkit-gui_*.deb .
	lintian --pedantic --fail-on error,warning --tag-display-limit 0 rasterkit_*.deb rasterkit-gui_*.deb

# Installs the console package alone on this machine (root), converts samples/ with a frame and a
# watermark, checks that no window toolkit or drawing library is among its dependencies, then
# adds the window package and opens the window on a virtual display, removes both and checks
# that nothing of them is left.
deb-check: deb
	cmake --build $(DEB_BUILD) --target manual_lookup
	./tests/install/check_deb.sh rasterkit_*.deb rasterkit-gui_*.deb $(DEB_BUILD)/ui/manual_lookup

# Fails when any C++ source is not formatted as .clang-format says (run clang-format -i on it).
format-check: deps
	find $(FORMAT_FOLDERS) -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z | \
	  xargs -0 clang-format --dry-run --Werror

# Fuzzes the Targa front check and the decoder behind it (FUZZ_SECONDS, default 60).
fuzz: deps
	./scripts/fuzz.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(RELEASE_BUILD) $(CLANG_BUILD) $(DEB_BUILD) build-fuzz out rasterkit_*.deb rasterkit-gui_*.deb
