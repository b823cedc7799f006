#!/usr/bin/env bash
# Builds with warnings as errors and runs the whole suite: sanitizer build, plain build (memory-limit
# tests that AddressSanitizer cannot run, and the end-to-end tests once more), and bounded fuzzing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
# Every include points down the layers, and no command group includes another; the check itself
# first shows that it catches each kind of misplaced include.
python3 scripts/check_layers_test.py
python3 scripts/check_layers.py
JOBS=$(nproc)
PASSED=0
FAILED=0
# Runs ctest, keeps its output visible and adds its counts to the closing line.
run_ctest() {
  local log rc
  log=$(mktemp)
  set +e
  ctest "$@" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  set -e
  local line total failed
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -n "$line" ]; then
    total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
    failed=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
    PASSED=$((PASSED + total - failed))
    FAILED=$((FAILED + failed))
  fi
  rm -f "$log"
  if [ "$rc" -ne 0 ]; then
    echo "tests: $PASSED passed, $FAILED failed"
    exit "$rc"
  fi
}

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_WERROR=ON -DQV_SANITIZE=ON
cmake --build build/asan -j "$JOBS"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  run_ctest --test-dir build/asan -LE nosan -j "$JOBS" --output-on-failure

cmake -S . -B build/plain -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_WERROR=ON -DQV_BENCH=ON
cmake --build build/plain -j "$JOBS"
# The memory-limit tests, and the end-to-end tests again: signals and pipes race differently here.
run_ctest --test-dir build/plain -L 'nosan|e2e' -j "$JOBS" --output-on-failure --no-tests=ignore

if [ -n "$(ls fuzz/*.cc 2>/dev/null)" ]; then
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DQV_FUZZ_SECONDS="${QV_FUZZ_SECONDS:-30}"
  cmake --build build/fuzz -j "$JOBS"
  run_ctest --test-dir build/fuzz -L fuzz -j "$JOBS" --output-on-failure
fi

echo "tests: $PASSED passed, $FAILED failed"
