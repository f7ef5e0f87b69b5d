#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# Installs everything the project needs on a Debian 12 machine, as root.
# Idempotent: a second run only checks and returns.
#
# It names no package archive: the source-package entry that
# `apt-get source zlib` needs is made from the machine's own binary
# sources (the same URIs, suites, components and keys, as deb-src), and
# only when the machine has no source entry for zlib yet. The same entry
# gives the sources of libdeflate.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cache="$here/.cache"

packages=(
  cmake make g++ git file pkg-config
  gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix binutils-mingw-w64-i686
  zlib1g-dev libdeflate-dev
  googletest libgtest-dev
  wine wine32:i386 fonts-wine
  zip unzip libarchive-tools time python3
  clang libclang-rt-14-dev
  dpkg-dev lintian man-db bash-completion
  icoutils
  osslsigncode openssl
  unicode-data
  p7zip-full
  xvfb xdotool imagemagick x11-apps
  strace locales
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done

export DEBIAN_FRONTEND=noninteractive
updated=0
update() {
  [ $updated = 1 ] || apt-get update -qq
  updated=1
}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  missing+=(wine32:i386)
fi
if [ ${#missing[@]} -gt 0 ]; then
  update
  echo "setup: installing ${missing[*]}"
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The locales that the code-page tests run Wine in (ANSI code pages 932
# and 936): Wine spells file names in the Unix locale's character set, so
# the locale must exist.
for locale in ja_JP zh_CN; do
  locale -a | grep -qix "$locale.utf8" || localedef -i "$locale" -f UTF-8 "$locale.UTF-8"
done

# The deb-src entry: every enabled binary source that zlib1g comes from,
# copied with the type deb-src, into a file of our own.
src_list=/etc/apt/sources.list.d/sfxstub-src.sources
if ! apt-cache showsrc zlib 2>/dev/null | grep '^Package: zlib$' >/dev/null; then
  /usr/bin/python3 "$here/scripts/deb-src.py" "$src_list"
  updated=0
  update
fi

# A Debian source package unpacked into .cache/<name>: the newest version
# first; a mirror that lacks its sources (seen with the security archive)
# leaves the next one. check is a file that the unpacked tree must hold.
fetch_source() {
  local name=$1 check=$2 version fetched=0 dir
  [ -f "$cache/$name/$check" ] && return 0
  rm -rf "${cache:?}/$name-src" "${cache:?}/$name"
  mkdir -p "$cache/$name-src"
  for version in $(apt-cache showsrc "$name" | sed -n 's/^Version: //p' | sort -ruV); do
    if (cd "$cache/$name-src" && apt-get source -q "$name=$version" >/dev/null 2>&1); then
      fetched=1
      break
    fi
    rm -rf "${cache:?}/$name-src"/*
  done
  [ $fetched = 1 ] || { echo "setup: apt-get source $name failed" >&2; exit 1; }
  dir=$(find "$cache/$name-src" -mindepth 1 -maxdepth 1 -type d -name "$name-*" | head -n 1)
  [ -n "$dir" ] && [ -f "$dir/$check" ] || { echo "setup: $name sources not found" >&2; exit 1; }
  mv "$dir" "$cache/$name"
  rm -rf "${cache:?}/$name-src"
}

# The zlib source package: minizip's unzip half for both stubs and
# mkpackage, and zlib itself for the Windows stub.
if [ ! -f "$cache/zlib/inflate.c" ]; then
  rm -rf "$cache/zlib" "$cache/minizip"
fi
fetch_source zlib contrib/minizip/unzip.c
# The libdeflate source package: the stronger deflate encoder of
# mkpackage.exe (the POSIX mkpackage links Debian's libdeflate-dev).
fetch_source libdeflate lib/deflate_compress.c
echo "setup: ready"
