#!/usr/bin/env bash
# Sets everything up on a fresh Debian 12 machine, builds, and runs the program against the local
# test platform.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release
bash scripts/demo.sh build/release
