#!/usr/bin/env bash
# Measures the decoder on each stream given: instructions of the whole single-threaded process (cachegrind, no
# cache simulation), pictures a second with one thread and with default settings, peak resident memory with one
# thread and with eight, and the pictures a second that eight single-threaded processes reach together; first the
# size of the decoder library's code (text, read-only data and unwind tables, as size(1) counts them).
# It is a benchmark: figures wander with the machine's load, and nothing here passes or fails on them.
# usage: scripts/bench.sh [--no-valgrind] [--decoder PATH] STREAM...
set -euo pipefail

decoder=
valgrind=true
streams=()
while (($#)); do
    case $1 in
        --no-valgrind) valgrind=false ;;
        --decoder) decoder=$(realpath "$2"); shift ;;
        -h | --help) sed -n '2,7s/^# //p' "$0"; exit 0 ;;
        *) streams+=("$(realpath "$1")") ;;
    esac
    shift
done
((${#streams[@]})) || { sed -n '7s/^# //p' "$0" >&2; exit 2; }
cd "$(dirname "$0")/.."
decoder=${decoder:-$PWD/build/release/hevcdec}
[[ -x $decoder ]] || { echo "bench: no decoder at $decoder (build the release preset first)" >&2; exit 2; }

missing=()
[[ -x /usr/bin/time ]] || missing+=(time)
! $valgrind || command -v valgrind >/dev/null || missing+=(valgrind)
((${#missing[@]} == 0)) || scripts/setup.sh bench

# The library the decoder loads, as the dynamic loader resolves it.
library=$(ldd "$decoder" | awk '/libqvr_hevc/ { print $3; exit }')
if [[ -n $library && -f $library ]] && command -v size >/dev/null; then
    printf 'library text: %s bytes (%s)\n' "$(size "$library" | awk 'NR == 2 { print $1 }')" "$(realpath "$library")"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Runs the decoder once under GNU time; prints "PICTURES SECONDS PEAK_KB".
timed_run() {
    local stream=$1
    shift
    /usr/bin/time -f '%e %M' -o "$scratch/time" "$decoder" "$@" "$stream" >/dev/null 2>"$scratch/log"
    local pictures
    pictures=$(grep -oE '^[0-9]+ pictures' "$scratch/log" | grep -oE '^[0-9]+' || echo 0)
    read -r seconds peak <"$scratch/time"
    echo "$pictures $seconds $peak"
}

rate() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.1f", (s > 0 ? n / s : 0) }'; }

printf '%-32s %14s %10s %10s %10s %10s %12s\n' stream instructions 'fps 1t' 'fps dflt' 'MB 1t' 'MB 8t' 'fps 8x1t'
for stream in "${streams[@]}"; do
    instructions=-
    if $valgrind; then
        valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null \
            "$decoder" --model single "$stream" >/dev/null 2>"$scratch/valgrind"
        instructions=$(sed -nE 's/.*I[[:space:]]+refs:[[:space:]]+([0-9,]+).*/\1/p' "$scratch/valgrind" | tr -d ,)
    fi

    read -r pictures single_seconds single_peak < <(timed_run "$stream" --model single)
    read -r _ default_seconds _ < <(timed_run "$stream")
    read -r _ _ eight_peak < <(timed_run "$stream" --threads 8)

    # Eight single-threaded decoders side by side: the pictures they decode together over the longest one's time.
    start=$(date +%s.%N)
    pids=()
    for _ in 1 2 3 4 5 6 7 8; do
        "$decoder" --model single "$stream" >/dev/null 2>&1 &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid"; done
    side_seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')

    printf '%-32s %14s %10s %10s %10d %10d %12s\n' "$(basename "$stream")" "$instructions" \
        "$(rate "$pictures" "$single_seconds")" "$(rate "$pictures" "$default_seconds")" \
        $((single_peak / 1024)) $((eight_peak / 1024)) "$(rate $((pictures * 8)) "$side_seconds")"
done
