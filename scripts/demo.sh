#!/usr/bin/env bash
# Runs the program's main job against the local test platform, which keeps what is uploaded to it:
# sign in, upload a recording, find it in the catalogue, export it back as MCAP and as JSON lines,
# list episodes and download a dataset of them. Usage: scripts/demo.sh BUILD_DIR
set -euo pipefail
BUILD=$(cd "${1:-build/release}" && pwd)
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
"$BUILD/quorvane-test-platform" --sample "$WORK/drive.mcap"
cd "$WORK"
set -x
"$Q" auth configure-api-key --api-key demo-key --base-url "$BASE_URL"
"$Q" auth info
"$Q" upload drive.mcap
"$Q" recordings list
"$Q" topics list --recording-id rec-1
"$Q" export --recording-id rec-1 -o exported.mcap
"$Q" export --recording-id rec-1 --output-format json -o exported.jsonl
head -n 3 exported.jsonl
"$Q" episodes list
"$Q" datasets download ds-1 -o dataset
ls dataset
