#!/usr/bin/env bash
# CPU (user + system) of a clean Release build of `quorvane` in two trees, interleaved pairs.
# Usage: bench/build_cpu.sh OLD_TREE NEW_TREE [PAIRS]   (each tree a checkout; builds in TREE/build/cpu)
set -euo pipefail
old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
pairs=${3:-2}
jobs=$(nproc)
build() {  # tree -> CPU seconds of the build
  local tree=$1 dir=$1/build/cpu
  rm -rf "$dir"
  cmake -S "$tree" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  /usr/bin/time -f '%U %S' -o "$dir/cpu.txt" cmake --build "$dir" -j "$jobs" --target quorvane >/dev/null
  awk '{printf "%.1f\n", $1+$2}' "$dir/cpu.txt"
}
ratios=()
for i in $(seq "$pairs"); do
  a=$(build "$old"); b=$(build "$new")
  r=$(awk -v a="$a" -v b="$b" 'BEGIN{printf "%.3f", b/a}')
  echo "pair $i: old ${a}s new ${b}s ratio $r"
  ratios+=("$r")
done
printf '%s\n' "${ratios[@]}" | sort -n | awk '{v[NR]=$1} END{m=(NR%2)?v[(NR+1)/2]:(v[NR/2]+v[NR/2+1])/2; printf "ratio new/old: min %s median %.3f max %s\n", v[1], m, v[NR]}'
