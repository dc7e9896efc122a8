#!/usr/bin/env bash
# Builds and tests. Without arguments: the format check and every preset (release, asan, tsan, windows).
# The tidy step (clang-tidy over the library's sources) runs only when asked for.
# usage: scripts/test.sh [format|release|asan|tsan|windows|tidy]...
set -euo pipefail
cd "$(dirname "$0")/.."

steps=("$@")
((${#steps[@]})) || steps=(format release asan tsan windows)
# CI has the machine to itself; elsewhere the machine is shared, so compile jobs are capped.
if [[ ${CI:-} == true ]]; then
    jobs=${QVR_JOBS:-$(nproc)}
else
    jobs=${QVR_JOBS:-3}
fi
export QVR_JOBS=$jobs
# Paths inside the tree are hashed relative to it, so that a fresh clone reuses what ccache holds from another.
export CCACHE_BASEDIR=$PWD
[[ ${CI:-} != true ]] || export CCACHE_NOHASHDIR=true

extras=()
for step in "${steps[@]}"; do
    case $step in
        windows | tidy) extras+=("$step") ;;
    esac
done
scripts/setup.sh "${extras[@]}"

build() {
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1" -j "$jobs"
}

for step in "${steps[@]}"; do
    echo "== $step" >&2
    start=$SECONDS
    case $step in
        format)
            mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h' '*.hpp')
            ((${#files[@]} == 0)) || clang-format --dry-run -Werror "${files[@]}"
            ;;
        release | asan | tsan)
            build "$step"
            ctest --preset "$step" -j "$jobs"
            ;;
        windows)
            scripts/windows-deps.sh
            build windows
            ctest --preset windows -j "$jobs"
            ;;
        tidy)
            build release
            scripts/tidy.sh build/release
            ;;
        *)
            echo "unknown step: $step" >&2
            exit 2
            ;;
    esac
    echo "== $step done in $((SECONDS - start)) s" >&2
done
