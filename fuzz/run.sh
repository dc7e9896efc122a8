#!/usr/bin/env bash
# Replays the saved regression inputs through both fuzz targets, then fuzzes each target for a while.
# usage: fuzz/run.sh [seconds per target, default 60] [extra libFuzzer options...]
# Needs a build of the fuzz preset. The seed corpora are made here from the fixture streams (the decoder's) and
# from every pair of pixel formats (the converter's); what the fuzzer adds to them stays in build/fuzz/corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
build=build/fuzz
corpus=$build/corpus
mkdir -p "$corpus/decoder" "$corpus/converter" "$build/crashes"

# Decoder seeds: an 8-byte header before each stream. The header cycles through the threading models, output
# FourCCs and piece schedules, so that the first pass already reaches each of them.
index=0
for stream in tests/fixtures/streams/*.hevc; do
    seed=$corpus/decoder/$(basename "$stream" .hevc)
    if [[ ! -e $seed ]]; then
        printf -v header '\\x%02x\\x%02x\\x%02x\\x%02x\\x00\\x00\\x%02x\\x00' \
            $((index % 3 | (index & 4) | (index & 0x30))) $(((index * 7) & 0xff)) $(((index * 13) & 0xff)) \
            $(((index % 4 == 0) ? 0 : (index * 11) % 141)) $((index & 0xff))
        { printf "$header"; cat "$stream"; } >"$seed"
    fi
    index=$((index + 1))
done

# Converter seeds: each source format to a few destination formats, 64 by 48 to 40 by 30, BT.709 limited range
# into an unset description (taken from the source), default settings.
if [[ ! -e $corpus/converter/seed-0-29 ]]; then
    for source in $(seq 0 99); do
        for destination in 29 37 43 $(((source * 17 + 5) % 100)); do
            printf -v header '\\x%02x\\x%02x\\x00\\x3f\\x2f\\x27\\x1d\\x00' "$source" "$destination"
            colour='\x01\x01\x01\x02\x36\x12\x00\x00\x00\x00\x00\x00\x00\x00\x00'
            unset_colour='\x1e\x1e\x1e\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
            printf "$header$colour$unset_colour" >"$corpus/converter/seed-$source-$destination"
        done
    done
fi
# And 10-bit planes into P010 and P210 at their own size, 64 by 48: their chroma joins shift as they interleave.
for pair in 33:37 22:26; do
    seed=$corpus/converter/seed-${pair%:*}-${pair#*:}-same-size
    if [[ ! -e $seed ]]; then
        printf -v header '\\x%02x\\x%02x\\x00\\x3f\\x2f\\x3f\\x2f\\x00' "${pair%:*}" "${pair#*:}"
        printf "$header\x01\x01\x01\x02\x36\x12\x00\x00\x00\x00\x00\x00\x00\x00\x00" >"$seed"
        printf '\x1e\x1e\x1e\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' >>"$seed"
    fi
done

# Same-size seeds: YV12 and I420 (its other FourCC) and NV12 into YUY2, BGRA and RGBA at 64 by 48, the routes that
# one stage carries whole.
if [[ ! -e $corpus/converter/same-28-43-0 ]]; then
    for source in 28 29; do
        for destination in 5 43 67; do
            for layout in 0 1; do
                printf -v header '\\x%02x\\x%02x\\x%02x\\x3f\\x2f\\x3f\\x2f\\x00' "$source" "$destination" "$layout"
                colour='\x01\x01\x01\x02\x36\x12\x00\x00\x00\x00\x00\x00\x00\x00\x00'
                printf "$header$colour$colour" >"$corpus/converter/same-$source-$destination-$layout"
            done
        done
    done
fi

# Enlarging seeds: each source format to two destination formats, 41 by 31 to 66 by 50, so that the scaling
# filters' drivers meet odd widths and windows that reach past both ends of short lines.
if [[ ! -e $corpus/converter/up-0-29 ]]; then
    for source in $(seq 0 99); do
        for destination in 29 $(((source * 17 + 5) % 100)); do
            printf -v header '\\x%02x\\x%02x\\x00\\x28\\x1e\\x41\\x31\\x00' "$source" "$destination"
            colour='\x01\x01\x01\x02\x36\x12\x00\x00\x00\x00\x00\x00\x00\x00\x00'
            printf "$header$colour$colour" >"$corpus/converter/up-$source-$destination"
        done
    done
fi
# Same-size seeds of one pass each: pair SOURCE:DESTINATION, at 64 by 48 (the vector boundary) unless a size of
# five header bytes is given, BT.709 limited range on both sides, default settings.
same_size_seed() {
    local name=$1 pair=$2 size=${3:-'\x3f\x2f\x3f\x2f\x00'}
    local seed=$corpus/converter/$name colour='\x01\x01\x01\x02\x36\x12\x00\x00\x00\x00\x00\x00\x00\x00\x00'
    if [[ ! -e $seed ]]; then
        printf -v header '\\x%02x\\x%02x\\x00%s' "${pair%:*}" "${pair#*:}" "$size"
        printf "$header$colour$colour" >"$seed"
    fi
}
# And YV24 at its own size into the four-byte RGB layouts, which its cells convert in one pass.
for destination in 43 44 49 67; do
    same_size_seed "same-14-$destination" "14:$destination"
done
# And repacks among the RGB layouts at their own size, each of which one pass converts: byte moves, 3-byte pixels,
# 16-bit words, R24P, B32F and the 10-bit words; 64 by 48 on the vector boundary, and 61 by 47 with padded rows,
# whose lines end in the portable kernels and whose planes take the unaligned slots.
for pair in 43:44 44:43 49:43 43:49 43:47 47:43 48:47 47:48 46:43 43:46 45:46 46:45 47:45 45:48 43:50 50:43 \
    50:48 48:50 45:50 50:46 50:54 54:50 62:65 65:62 62:66 66:62 62:70 70:62 50:44 50:49 50:67; do
    same_size_seed "same-${pair%:*}-${pair#*:}-even" "$pair"
    same_size_seed "same-${pair%:*}-${pair#*:}-odd" "$pair" '\x3c\x2e\x3c\x2e\x35'
done
# And RGB at its own size into the 4:4:4 YUV layouts: the 8-bit layouts into YV24, VUYA and AYUV, B32F into YV24,
# DPX10 and planar deep RGB into their YUV planes, which their cells convert in one pass.
for pair in 43:14 44:14 67:14 49:14 48:14 47:14 45:14 46:14 50:14 54:14 43:0 43:1 44:0 44:1 70:16 62:16 51:19; do
    same_size_seed "same-${pair%:*}-${pair#*:}" "$pair"
done
# And the deep packed YUV layouts and X'Y'Z' at their own size, 64 by 48, into and out of their planar forms and
# X'Y'Z' into YUV and the float layouts, which their cells convert in one pass.
for pair in 10:22 22:10 8:22 9:25 78:25 2:16 3:19 13:41 41:13 55:57 57:55 56:59 59:56 55:14 57:0 57:1 57:14 57:53 \
    57:54 58:16; do
    same_size_seed "same-${pair%:*}-${pair#*:}" "$pair"
done
# And X'Y'Z' into YUV and Y32F at 61 by 47 with padded rows, whose lines end in the portable kernels and take the
# unaligned slots.
for pair in 55:14 57:0 57:1 57:14 57:53 58:16; do
    same_size_seed "same-${pair%:*}-${pair#*:}-odd" "$pair" '\x3c\x2e\x3c\x2e\x35'
done
# And the RGB and YUV layouts, Y32F, B32F and the deep planes into X'Y'Z' and X'Y'Z' into the RGB layouts, at their own
# size, which their cells convert in one pass: 64 by 48 on the vector boundary, and 61 by 47 with padded rows, whose
# lines end in the portable kernels and take the unaligned slots.
for pair in 43:57 44:57 49:57 47:57 48:57 48:55 45:57 46:57 50:55 50:57 54:57 0:55 0:57 1:57 14:55 14:57 53:57 \
    62:58 16:58 51:60 57:43 57:44 57:45 57:46 57:48 57:49 57:50 55:43 55:48 55:49 55:50 58:62 58:70 60:51; do
    same_size_seed "same-${pair%:*}-${pair#*:}-even" "$pair"
    same_size_seed "same-${pair%:*}-${pair#*:}-odd" "$pair" '\x3c\x2e\x3c\x2e\x35'
done

# And the deep planar YUV at its own size into planar RGB of its depth and into DPX10, which their cells convert in
# one pass: 64 by 48, and 61 by 47 with padded rows and lines that end in the portable kernel.
for pair in 16:62 19:51 16:70; do
    same_size_seed "same-${pair%:*}-${pair#*:}-even" "$pair"
    same_size_seed "same-${pair%:*}-${pair#*:}-odd" "$pair" '\x3c\x2e\x3c\x2e\x35'
done

# And the floating-point matrix (the settings' first flag) from YV24, AYUV and VUYA at their own size into the RGB
# layouts that its cells convert in one pass, into X'Y'Z' from RGB (8-bit, 5:5:5, B32F and deep planes), YUV and Y32F,
# from the deep planar YUV into planar RGB and DPX10 and from X'Y'Z' into YUV, 61 by 47 so that every line ends in a
# remainder.
for pair in 14:43 14:44 14:45 14:46 14:47 14:48 14:49 14:50 14:54 14:67 0:43 0:44 1:43 1:44 50:54 43:57 0:55 14:57 \
    53:57 50:55 16:62 19:51 16:70 55:14 57:0 57:1 57:14 1:57 0:57 54:57 45:57 51:60 62:58; do
    seed=$corpus/converter/float-${pair%:*}-${pair#*:}
    if [[ ! -e $seed ]]; then
        printf -v header '\\x%02x\\x%02x\\x00\\x3c\\x2e\\x3c\\x2e\\x00' "${pair%:*}" "${pair#*:}"
        colour='\x01\x01\x01\x02\x36\x12\x00\x00\x00\x00\x00\x00\x00\x00\x00'
        printf "$header$colour$colour\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00" >"$seed"
    fi
done

# AddressSanitizer prints this when it cannot clean a stack up behind an exception (a stack switch it was not told
# of): every report after it may be false, and the fault is the missing annotation, so it fails the run.
blind='WARNING: ASan is ignoring requested __asan_handle_no_return'

# Runs the target with the given arguments, its output passed on and kept to look for that warning.
run_target() {
    local log=$build/$target.log
    local result=0
    "$binary" "$@" >"$log" 2>&1 || result=1
    cat "$log" >&2
    if grep -q "$blind" "$log"; then
        echo "== $target: AddressSanitizer lost track of a stack" >&2
        result=1
    fi
    return $result
}

status=0
for target in decoder converter; do
    # The converter reads a 64-byte header before any sample, so its inputs may be long from the start.
    case $target in
        decoder) binary=$build/fuzz/fuzz_decoder_put_bytes options=(-max_len=65536) ;;
        converter) binary=$build/fuzz/fuzz_colour_converter options=(-max_len=2048 -len_control=0) ;;
    esac
    shopt -s nullglob
    regressions=(fuzz/regressions/$target/*)
    shopt -u nullglob
    if ((${#regressions[@]})); then
        echo "== $target: replaying ${#regressions[@]} regression inputs" >&2
        run_target -rss_limit_mb=4096 "${regressions[@]}" || status=1
    fi
    if ((seconds > 0)); then
        echo "== $target: fuzzing for $seconds s" >&2
        run_target -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 "${options[@]}" \
            -artifact_prefix="$build/crashes/$target-" -print_final_stats=1 "$@" "$corpus/$target" || status=1
    fi
done
exit $status
