#!/usr/bin/env bash
# Builds and tests. Without arguments: every preset and the format check.
# usage: scripts/test.sh [release|asan|tsan|windows|format]...
set -euo pipefail
cd "$(dirname "$0")/.."

steps=("$@")
((${#steps[@]})) || steps=(format release asan tsan)
jobs=${QVR_JOBS:-$(nproc)}

needs_windows=
for step in "${steps[@]}"; do [[ $step == windows ]] && needs_windows=windows; done
scripts/setup.sh $needs_windows

for step in "${steps[@]}"; do
  echo "== $step" >&2
  case $step in
    format)
      mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h' '*.hpp')
      ((${#files[@]} == 0)) || clang-format --dry-run -Werror "${files[@]}"
      ;;
    windows)
      scripts/windows-deps.sh
      cmake --preset windows >/dev/null
      cmake --build --preset windows -j "$jobs"
      ctest --preset windows -j "$jobs"
      ;;
    release | asan | tsan)
      cmake --preset "$step" >/dev/null
      cmake --build --preset "$step" -j "$jobs"
      ctest --preset "$step" -j "$jobs"
      ;;
    *) echo "unknown step: $step" >&2; exit 2 ;;
  esac
done
