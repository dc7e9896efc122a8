#!/usr/bin/env bash
# Builds and tests. Without arguments: the format check, every preset (release, asan, tsan, windows), clang-tidy
# over the library's sources and the fuzz step (the saved regression inputs, then a minute of fuzzing per target;
# QVR_FUZZ_SECONDS sets the minute).
# usage: scripts/test.sh [format|release|asan|tsan|windows|tidy|fuzz]...
set -euo pipefail
cd "$(dirname "$0")/.."

steps=("$@")
((${#steps[@]})) || steps=(format release tidy asan tsan windows fuzz)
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
        windows | tidy | fuzz) extras+=("$step") ;;
    esac
done
scripts/setup.sh "${extras[@]}"

build() {
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1" -j "$jobs"
}

# A failed test runs once more on its own, so that the log tells a failure that comes and goes from one that
# stays; the step fails either way.
run_tests() {
    ctest --preset "$1" -j "$jobs" && return 0
    echo "== $1: the failed tests once more, alone" >&2
    ctest --preset "$1" --rerun-failed || true
    return 1
}

run_step() {
    case $1 in
        format)
            mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h' '*.hpp')
            ((${#files[@]} == 0)) || clang-format --dry-run -Werror "${files[@]}"
            ;;
        release | asan | tsan)
            build "$1"
            run_tests "$1"
            ;;
        windows)
            scripts/windows-deps.sh
            build windows
            run_tests windows
            ;;
        tidy)
            build release
            scripts/tidy.sh build/release
            ;;
        fuzz)
            build fuzz
            fuzz/run.sh "${QVR_FUZZ_SECONDS:-60}"
            ;;
        *)
            echo "unknown step: $1" >&2
            return 2
            ;;
    esac
}

# Each step's output is kept, so that the end of the run can repeat what failed: a long run's first failure is
# otherwise far above the last lines that a reader sees.
logs=build/logs
mkdir -p "$logs"

digest() {
    local log=$logs/$1.log
    echo "== $1: the failures it printed" >&2
    grep -E -m 60 '\[  FAILED  \]|\*\*\*Failed|\*\*\*Timeout|\*\*\*Exception|Sanitizer|SUMMARY: |error: |Killed|Segmentation|FAILED:' "$log" >&2 || true
    echo "== $1: its last lines" >&2
    tail -n 40 "$log" >&2
}

# Every step runs even when an earlier one failed, so that one run reports all that is wrong.
failed=()
for step in "${steps[@]}"; do
    echo "== $step" >&2
    start=$SECONDS
    set +e
    (set -e; run_step "$step") 2>&1 | tee "$logs/$step.log" >&2
    status=${PIPESTATUS[0]}
    set -e
    if ((status == 0)); then
        echo "== $step passed in $((SECONDS - start)) s" >&2
    else
        echo "== $step FAILED in $((SECONDS - start)) s" >&2
        failed+=("$step")
    fi
done
if ((${#failed[@]})); then
    for step in "${failed[@]}"; do
        digest "$step"
    done
    echo "== failed steps: ${failed[*]}" >&2
    exit 1
fi
echo "== all steps passed: ${steps[*]}" >&2
