#!/usr/bin/env bash
# Installs everything the project needs on a Debian 12 machine, as root.
# Idempotent: a second run only checks and returns.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cache="$here/.cache"

packages=(
  cmake make g++ git file pkg-config
  gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix binutils-mingw-w64-i686
  libz-mingw-w64-dev zlib1g-dev libminizip-dev
  googletest libgtest-dev
  wine wine32:i386
  zip unzip libarchive-tools time python3
  clang libclang-rt-14-dev
  dpkg-dev
  icoutils
  osslsigncode openssl
  p7zip-full
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done

src_list=/etc/apt/sources.list.d/sfxstub-src.sources
need_update=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  need_update=1
fi
if [ ! -f "$src_list" ]; then
  # deb-src for `apt-get source zlib`: the same archives as the machine's binary sources.
  cat > "$src_list" <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  need_update=1
fi

if [ ${#missing[@]} -gt 0 ] || [ $need_update -eq 1 ] || [ ! -f "$cache/minizip/unzip.c" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# minizip sources for the Windows build (the unzip half of zlib's contrib/minizip).
if [ ! -f "$cache/minizip/unzip.c" ]; then
  rm -rf "$cache/zlib-src"
  mkdir -p "$cache/zlib-src"
  (cd "$cache/zlib-src" && apt-get source -q zlib >/dev/null 2>&1) || true
  dir=$(find "$cache/zlib-src" -mindepth 1 -maxdepth 1 -type d -name 'zlib-*' | head -n 1)
  [ -n "$dir" ] && [ -f "$dir/contrib/minizip/unzip.c" ] || { echo "setup: zlib sources not found" >&2; exit 1; }
  rm -rf "$cache/minizip.tmp"
  mkdir -p "$cache/minizip.tmp"
  cp "$dir"/contrib/minizip/{unzip.c,unzip.h,ioapi.c,ioapi.h,crypt.h} "$cache/minizip.tmp/"
  rm -rf "$cache/minizip" && mv "$cache/minizip.tmp" "$cache/minizip"
  rm -rf "$cache/zlib-src"
fi
echo "setup: ready"
