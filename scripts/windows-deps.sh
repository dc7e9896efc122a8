#!/usr/bin/env bash
# Builds the Windows x64 dependencies of the cross build (hwloc, Boost.Context, GoogleTest) into a prefix in the
# user's cache folder, and prepares the Wine prefix that runs the tests.
#
# The prefix is keyed by the versions of the Debian packages it is built from and by the recipe below, so it
# survives between runs on one machine and is rebuilt whenever either changes or on a new machine; the toolchain
# asks this script (--print-prefix) for the prefix that belongs to its tree. The sources come from Debian's own source
# packages, fetched through a private deb-src list derived at run time from the machine's apt sources; nothing
# outside the cache folder is changed.
#
# usage: scripts/windows-deps.sh [--print-prefix]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

triplet=x86_64-w64-mingw32
jobs=${QVR_JOBS:-3}
cache=${XDG_CACHE_HOME:-$HOME/.cache}/qvr_hevc

# The sources are those of the installed binary packages, so that the Windows build matches the host's headers.
source_of() { dpkg-query -W -f='${source:Package}=${source:Version}' "$1"; }
hwloc_source=$(source_of libhwloc-dev)
boost_source=$(source_of libboost1.74-dev)
hwloc_version=${hwloc_source#*=}
boost_version=${boost_source#*=}
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
gcc_version=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)
# Raise the recipe number whenever a change below alters what is built.
recipe=3
key=$(printf '%s\n' "$recipe" "$hwloc_version" "$boost_version" "$gtest_version" "$gcc_version" \
    "$(cat cmake/windows/*)" |
    sha256sum | cut -c1-16)
prefix=$cache/windows-$key

if [[ ${1:-} == --print-prefix ]]; then
    echo "$prefix"
    exit 0
fi

log() { echo "windows-deps: [$SECONDS s] $*" >&2; }

# A private apt configuration whose lists hold deb-src entries for every deb entry of the machine's sources.
fetch_sources() {
    local apt=$cache/apt
    mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial"
    : >"$apt/sources.list"
    rm -f "$apt/sources.list.d/"*
    if [[ -f /etc/apt/sources.list ]]; then
        sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >>"$apt/sources.list"
    fi
    local file
    for file in /etc/apt/sources.list.d/*.list; do
        [[ -f $file ]] && sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$file" >>"$apt/sources.list"
    done
    for file in /etc/apt/sources.list.d/*.sources; do
        [[ -f $file ]] || continue
        # Keep each stanza that offers binary packages and make it offer sources instead.
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             {
                 out = ""; binary = 0
                 n = split($0, lines, "\n")
                 for (i = 1; i <= n; i++) {
                     if (lines[i] ~ /^#/) continue
                     if (lines[i] ~ /^Types:/) {
                         if (lines[i] ~ /[[:space:]]deb([[:space:]]|$)/) binary = 1
                         lines[i] = "Types: deb-src"
                     }
                     out = out lines[i] "\n"
                 }
                 if (binary) printf "%s\n", out
             }' "$file" >"$apt/sources.list.d/$(basename "$file")"
    done
    local options=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
        -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o Debug::NoLocking=1 -q)
    # As root apt would hand the downloads to its sandbox user, who cannot write into the cache folder.
    [[ $(id -u) != 0 ]] || options+=(-o APT::Sandbox::User=root)
    log "updating the private source lists"
    apt-get "${options[@]}" update >/dev/null || log "some source lists failed to update"
    mkdir -p "$work/src"
    # The archive keeps only current versions: when the installed one is gone, its successor serves as well (hwloc
    # is used with the headers built here, and the context switch does not change within a Boost release).
    local package
    for package in "$hwloc_source" "$boost_source"; do
        (cd "$work/src" && apt-get "${options[@]}" source --download-only "$package" >/dev/null 2>&1) ||
            (log "no source of $package; taking the current ${package%%=*}" &&
                cd "$work/src" && apt-get "${options[@]}" source --download-only "${package%%=*}" >/dev/null)
    done
}

build_hwloc() {
    # Only the library, its headers and its pkg-config file: hwloc's tools are of no use here.
    log "building hwloc $hwloc_version"
    local dsc
    dsc=$(ls "$work/src/${hwloc_source%%=*}"_*.dsc)
    dpkg-source --no-check -x "$dsc" "$work/hwloc" >/dev/null
    mkdir -p "$work/hwloc-build"
    (cd "$work/hwloc-build" &&
        "$work/hwloc/configure" --host=$triplet --prefix="$stage" --enable-static --disable-shared \
            --disable-io --disable-libxml2 --disable-cairo --disable-plugins --disable-doxygen >configure.log 2>&1 &&
        make -j "$jobs" -C include >make.log 2>&1 && make -j "$jobs" -C hwloc >>make.log 2>&1 &&
        make -C include install >>make.log 2>&1 && make -C hwloc install >>make.log 2>&1 &&
        make install-hwlocpkgconfigDATA >>make.log 2>&1) || {
        tail -n 40 "$work"/hwloc-build/*.log >&2
        return 1
    }
    # Builds find the prefix through the stable link beside it, so the .pc file names no keyed folder.
    sed -i 's|^prefix=.*|prefix=${pcfiledir}/../..|' "$stage/lib/pkgconfig/hwloc.pc"
}

# Only the context switch of Boost.Context is used: its three Windows x64 assembly files, with the installed
# headers. The files ask the linker to export their symbols (a .drectve section); that section is dropped so that
# they stay out of the library's exports.
build_boost_context() {
    log "building Boost.Context $boost_version"
    local tarball
    tarball=$(ls "$work/src/${boost_source%%=*}"_*.orig.tar.*)
    mkdir -p "$work/boost"
    tar -xf "$tarball" -C "$work/boost" --wildcards --no-anchored --strip-components=1 \
        '*/libs/context/src/asm/*_x86_64_ms_pe_gas.asm'
    local objects=() kind
    for kind in make jump ontop; do
        local asm=$work/boost/libs/context/src/asm/${kind}_x86_64_ms_pe_gas.asm
        $triplet-gcc-posix -x assembler-with-cpp -c "$asm" -o "$work/boost/$kind.o"
        $triplet-objcopy --remove-section=.drectve "$work/boost/$kind.o"
        objects+=("$work/boost/$kind.o")
    done
    mkdir -p "$stage/lib" "$stage/include"
    $triplet-ar rcs "$stage/lib/libboost_context.a" "${objects[@]}"
    ln -s /usr/include/boost "$stage/include/boost"
    local config=$stage/lib/cmake/Boost-${boost_version%%+*}
    mkdir -p "$config"
    sed "s/@VERSION@/${boost_version%%+*}/" "$root/cmake/windows/BoostConfigVersion.cmake.in" \
        >"$config/BoostConfigVersion.cmake"
    cp "$root/cmake/windows/BoostConfig.cmake" "$config/BoostConfig.cmake"
}

build_googletest() {
    log "building GoogleTest $gtest_version"
    cmake -S /usr/src/googletest -B "$work/gtest-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DQVR_WINDOWS_DEPS="$stage" \
        -DCMAKE_INSTALL_PREFIX="$stage" -Dgtest_disable_pthreads=ON >"$work/gtest.log" 2>&1 &&
        cmake --build "$work/gtest-build" -j "$jobs" >>"$work/gtest.log" 2>&1 &&
        cmake --install "$work/gtest-build" >>"$work/gtest.log" 2>&1 || {
        tail -n 40 "$work/gtest.log" >&2
        return 1
    }
}

# Wine creates its prefix on first use; doing it here once keeps parallel test runs from racing to create it.
prepare_wine() {
    local wineprefix=$cache/wine
    [[ -f $wineprefix/system.reg ]] && return 0
    log "creating the Wine prefix"
    mkdir -p "$wineprefix"
    WINEPREFIX=$wineprefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' \
        "$(command -v wine64 || echo /usr/lib/wine/wine64)" wineboot --init >/dev/null 2>&1 </dev/null || true
    WINEPREFIX=$wineprefix "$(command -v wineserver || echo /usr/lib/wine/wineserver)" -w || true
}

# Several builds on one machine may ask at once: one builds, the others wait for it.
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
if [[ ! -f $prefix/.complete ]]; then
    log "dependencies for key $key are missing; building them into $prefix"
    work=$(mktemp -d "$cache/work.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    stage=$prefix
    rm -rf "$stage"
    fetch_sources
    build_hwloc
    build_boost_context
    build_googletest
    touch "$prefix/.complete"
    log "done"
fi
# Other trees on this machine may use other keys, so a prefix is removed only once nothing has asked for it for a
# month; each run marks its own as used.
touch "$prefix/.complete"
find "$cache" -maxdepth 2 -path "$cache/windows-*/.complete" -mtime +30 -printf '%h\0' | xargs -0 -r rm -rf
prepare_wine
