#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build, its
# install into a temporary prefix and the chain lab's smoke run, then all but
# the desktop again under AddressSanitizer (with its leak check) and
# UndefinedBehaviorSanitizer, then the fuzz targets for a minute each when
# clang is there.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/deps.sh
vantrel_install_deps

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_WERROR=ON >/dev/null
cmake --build build/test -j "$jobs"
ctest --test-dir build/test --output-on-failure -j "$jobs"
dist/check_install.sh build/test
# The chain lab's smoke run: a few plain chains of every family hold, and a
# reader that moves one number is caught.
VANTREL_CLI=$PWD/build/test/src/vantrel-cli bench/lab/run.sh --smoke

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
  -DVANTREL_SANITIZE=ON -DVANTREL_GUI=OFF -DVANTREL_WERROR=ON >/dev/null
cmake --build build/asan -j "$jobs"
# The media suite is leak-checked too: libavdevice, whose dependencies'
# thread-local data made GCC 12's LeakSanitizer crash in its tracer, is
# loaded only by an input that names a capture device.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" -LE gui

if command -v clang++ >/dev/null; then
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DVANTREL_FUZZ=ON -DVANTREL_GUI=OFF >/dev/null
  cmake --build build/fuzz -j "$jobs"
  ./fuzz/run.sh build/fuzz "${VANTREL_FUZZ_SECONDS:-60}"
fi
echo "All tests passed."
