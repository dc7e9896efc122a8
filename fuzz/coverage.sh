#!/usr/bin/env bash
# Shows how much of the library the fuzz corpora reach: builds the coverage preset, runs each target once over
# its corpus (build/fuzz/corpus, as fuzz/run.sh leaves it) and prints the share of lines reached per source folder,
# then llvm-cov's report for the source files named on the command line.
# usage: fuzz/coverage.sh [src/FOLDER/FILE]...
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/coverage
cmake --preset coverage >/dev/null
cmake --build --preset coverage -j "${QVR_JOBS:-3}"
rm -rf "$build/profiles"
mkdir -p "$build/profiles"
for target in decoder converter; do
    case $target in
        decoder) binary=$build/fuzz/fuzz_decoder_put_bytes ;;
        converter) binary=$build/fuzz/fuzz_colour_converter ;;
    esac
    # -runs=0 with a folder runs every input in it once and stops.
    LLVM_PROFILE_FILE="$build/profiles/$target-%p.profraw" "$binary" -runs=0 -timeout=60 -rss_limit_mb=4096 \
        build/fuzz/corpus/$target fuzz/regressions/$target >"$build/$target.log" 2>&1
    llvm-profdata merge -sparse "$build"/profiles/$target-*.profraw -o "$build/$target.profdata"
    echo "== $target: $(ls build/fuzz/corpus/$target | wc -l) corpus inputs; lines reached per source folder"
    llvm-cov report "$binary" -instr-profile="$build/$target.profdata" | awk '$1 ~ /^src\// {
        split($1, part, "/"); lines[part[2]] += $8; missed[part[2]] += $9 }
        END { for (d in lines) printf "  %-10s %6.1f%% of %6d lines\n", d, 100 * (lines[d] - missed[d]) / lines[d], lines[d] }' |
        sort
    if (($#)); then
        llvm-cov report "$binary" -instr-profile="$build/$target.profdata" "$@"
    fi
done
