#!/usr/bin/env bash
# Decodes every stream of a folder again and again with many threads pinned to few processors, checking each
# output against the folder's expected.tsv (MD5 of the whole output) and failing at the first wrong checksum or
# at a decode that outlives its time limit, which is how a hang shows.
# usage: scripts/stress.sh [--rounds N] [--cpus LIST] [--decoder PATH] [--timeout SECONDS] FOLDER [DECODER OPTION...]
#   default: 20 rounds on processors 0,1, the release hevcdec, 120 s a stream, options --threads 8
set -euo pipefail

rounds=20
cpus=0,1
decoder=
limit=120
while (($#)); do
    case $1 in
        --rounds) rounds=$2; shift ;;
        --cpus) cpus=$2; shift ;;
        --decoder) decoder=$(realpath "$2"); shift ;;
        --timeout) limit=$2; shift ;;
        -h | --help) sed -n '2,6s/^# //p' "$0"; exit 0 ;;
        *) break ;;
    esac
    shift
done
(($# >= 1)) && [[ -f $1/expected.tsv ]] || { sed -n '5,6s/^# //p' "$0" >&2; exit 2; }
folder=$(realpath "$1")
shift
options=("$@")
((${#options[@]})) || options=(--threads 8)
cd "$(dirname "$0")/.."
decoder=${decoder:-$PWD/build/release/hevcdec}
[[ -x $decoder ]] || { echo "stress: no decoder at $decoder (build the release preset first)" >&2; exit 2; }

for ((round = 1; round <= rounds; round++)); do
    count=0
    while IFS=$'\t' read -r file expected _; do
        [[ -z $file || $file == \#* ]] && continue
        # A decode stopped by the time limit leaves a short output, so a hang shows as a wrong checksum.
        actual=$(timeout "$limit" taskset -c "$cpus" "$decoder" "${options[@]}" -o - "$folder/$file" </dev/null \
            2>/dev/null | md5sum)
        if [[ ${actual%% *} != "$expected" ]]; then
            echo "round $round: $file gave ${actual%% *}, expected $expected" >&2
            exit 1
        fi
        count=$((count + 1))
    done <"$folder/expected.tsv"
    echo "round $round: $count streams bit-exact"
done
