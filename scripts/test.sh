#!/usr/bin/env bash
# Builds with warnings as errors and runs the whole suite: sanitizer build, plain build (memory-limit
# tests that AddressSanitizer cannot run), and bounded fuzzing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
JOBS=$(nproc)

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_WERROR=ON -DQV_SANITIZE=ON
cmake --build build/asan -j "$JOBS"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan -LE nosan -j "$JOBS" --output-on-failure

cmake -S . -B build/plain -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_WERROR=ON -DQV_BENCH=ON
cmake --build build/plain -j "$JOBS"
ctest --test-dir build/plain -L nosan -j "$JOBS" --output-on-failure --no-tests=ignore

if [ -n "$(ls fuzz/*.cc 2>/dev/null)" ]; then
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DQV_FUZZ_SECONDS="${QV_FUZZ_SECONDS:-30}"
  cmake --build build/fuzz -j "$JOBS"
  ctest --test-dir build/fuzz -L fuzz -j "$JOBS" --output-on-failure
fi
