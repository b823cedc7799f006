#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the tools need. Idempotent; run as root.
set -euo pipefail
PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libcli11-dev libcurl4-openssl-dev nlohmann-json3-dev libyaml-cpp-dev libhowardhinnant-date-dev
  libfmt-dev libutf8proc-dev libicu-dev libzstd-dev liblz4-dev libisal-dev zlib1g-dev
  libprotobuf-dev protobuf-compiler
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  clang-14 libclang-rt-14-dev
  python3 python3-rosbag python3-lz4 python3-zstandard python3-protobuf
  python3-genpy python3-std-msgs python3-geometry-msgs python3-sensor-msgs
  nodejs zsh fish tinyproxy libxml2-utils binutils
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
