#!/usr/bin/env bash
# Runs the program's main job against the local test platform: sign in with an API key, show who is
# signed in, and upload a recording. Usage: scripts/demo.sh BUILD_DIR
set -euo pipefail
BUILD=${1:-build/release}
Q="$BUILD/quorvane"
WORK=$(mktemp -d)
PLATFORM_PID=""
cleanup() {
  [ -n "$PLATFORM_PID" ] && kill -INT "$PLATFORM_PID" 2>/dev/null && wait "$PLATFORM_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

"$BUILD/quorvane-test-platform" > "$WORK/platform.out" &
PLATFORM_PID=$!
for _ in $(seq 100); do
  [ -s "$WORK/platform.out" ] && break
  sleep 0.05
done
BASE_URL=$(head -n 1 "$WORK/platform.out")
echo "test platform at $BASE_URL"

export HOME="$WORK/home"
mkdir -p "$HOME"
set -x
"$Q" auth configure-api-key --api-key demo-key --base-url "$BASE_URL"
"$Q" auth info
"$Q" upload "$BUILD/mcap_fixtures/chunks_zstd.mcap"
