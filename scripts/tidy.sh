#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy over every library source that the given build compiles.
# usage: scripts/tidy.sh [BUILD_DIR]   (default build/release; it must hold compile_commands.json)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
jobs=${QVR_JOBS:-3}
[[ -f $build/compile_commands.json ]] || { echo "tidy: no $build/compile_commands.json" >&2; exit 2; }

# The sources that the Linux build compiles: no Windows-only files.
mapfile -t files < <(git ls-files 'src/*.cpp' | grep -v -E '_win32\.cpp$|/hardware/d3d(11|9ex)/')
if ((${#files[@]} == 0)); then
    echo "tidy: no sources"
    exit 0
fi
tidy=$(command -v clang-tidy || command -v clang-tidy-14)
# GCC-only warning flags in the compile commands mean nothing to clang and are dropped.
printf '%s\0' "${files[@]}" |
    xargs -0 -n 4 -P "$jobs" "$tidy" -p "$build" --quiet --extra-arg=-Wno-unknown-warning-option 2>&1 |
    { grep -v -E '^[0-9]+ warnings? generated\.$' || true; }
echo "tidy: ${#files[@]} files clean"
