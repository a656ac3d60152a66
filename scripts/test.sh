#!/usr/bin/env bash
# Builds everything and runs every test: the plug-in build with its unit tests and the host tests
# against the built bundle, then the solver and engine tests under AddressSanitizer/UBSan and
# ThreadSanitizer. The display tests (editor windows, real X input) run inside ctest under xvfb-run.
# Installs missing apt packages. Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=${QV_JOBS:-$(nproc)}
export CCACHE_BASEDIR="$PWD"

# A folder without tests yet is not a failure.
run_ctest() {
    ctest --test-dir "$1" --output-on-failure --no-tests=ignore --timeout 600 -j"$jobs"
}

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
run_ctest build

for san in address thread; do
    cmake -S . -B "build-$san" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_WITH_JUCE=OFF -DQV_BUILD_BENCH=OFF \
          -DQV_SANITIZER="$san"
    cmake --build "build-$san" -j"$jobs"
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
        run_ctest "build-$san"
done
echo "All tests passed."
