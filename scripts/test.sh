#!/usr/bin/env bash
# Builds everything and runs every test: the plug-in build with its unit and host tests, then the
# solver and engine tests under AddressSanitizer/UBSan and ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
export CCACHE_BASEDIR="$PWD"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

for san in address thread; do
    cmake -S . -B "build-$san" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_WITH_JUCE=OFF -DQV_BUILD_BENCH=OFF \
          -DQV_SANITIZER="$san"
    cmake --build "build-$san" -j"$jobs"
    TSAN_OPTIONS="halt_on_error=1" ASAN_OPTIONS="detect_leaks=1" \
        ctest --test-dir "build-$san" --output-on-failure -j"$jobs"
done
