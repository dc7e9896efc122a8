#!/usr/bin/env bash
# Builds the release preset and runs the example decoder with the given arguments, from the caller's folder, so
# that relative paths name the caller's files.
# usage: scripts/run.sh [ARGS]...   (without ARGS: a bundled stream)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ ${CI:-} == true ]]; then
    jobs=${QVR_JOBS:-$(nproc)}
else
    jobs=${QVR_JOBS:-3}
fi
(
    cd "$root"
    scripts/setup.sh
    cmake --preset release >/dev/null
    cmake --build --preset release -j "$jobs" >&2
)
program=$root/build/release/hevcdec
if [[ ! -x $program ]]; then
    echo "run: the library is built, but there is no example program $program yet" >&2
    exit 0
fi
# Without arguments the program decodes a bundled stream; it prints its usage when it has no input.
if [[ $# -eq 0 ]]; then
    set -- "$root/tests/fixtures/streams/intra.hevc"
fi
exec "$program" "$@"
