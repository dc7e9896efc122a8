#!/usr/bin/env bash
# Installs, on a Debian machine, every package that the build and the tests need and that is missing.
# usage: scripts/setup.sh [windows]
set -euo pipefail

packages=(cmake ninja-build g++ clang pkg-config ccache clang-format clang-tidy
          libhwloc-dev libboost-context-dev googletest libgtest-dev libbenchmark-dev libclang-rt-14-dev)
if [[ ${1:-} == windows ]]; then
  packages+=(g++-mingw-w64-x86-64-posix wine wine64 dpkg-dev autoconf automake libtool make)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  sudo=
  [[ $(id -u) == 0 ]] || sudo=sudo
  $sudo apt-get update -q >/dev/null
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi
