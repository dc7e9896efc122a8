#!/usr/bin/env bash
# Installs, on a Debian machine, every package that the build and the tests need and that is missing.
# usage: scripts/setup.sh [windows] [tidy] [bench] [fuzz]
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config ccache git clang-format
          libhwloc-dev libboost-context-dev googletest libgtest-dev)
for extra in "$@"; do
    case $extra in
        windows) packages+=(g++-mingw-w64-x86-64-posix wine wine64 dpkg-dev make xz-utils) ;;
        tidy) packages+=(clang-tidy) ;;
        bench) packages+=(libbenchmark-dev valgrind time) ;;
        fuzz) packages+=(clang libclang-rt-14-dev) ;;
        *) echo "setup: unknown package set: $extra" >&2; exit 2 ;;
    esac
done

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}" >&2
    sudo=
    [[ $(id -u) == 0 ]] || sudo=sudo
    $sudo apt-get update -q >/dev/null
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi
