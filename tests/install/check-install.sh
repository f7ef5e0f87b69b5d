#!/usr/bin/env bash
# SPDX-License-Identifier: Zlib
# check-install.sh BUILD SOURCE: installs the build tree BUILD into a fresh
# prefix and checks what a packager relies on there.
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/sfx-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

for file in bin/mkpackage lib/sfxstub/sfxstub share/sfxstub/sfxstub.exe lib/cmake/SfxStub/SfxStubConfig.cmake \
            lib/cmake/SfxStub/SfxStubConfigVersion.cmake share/man/man1/mkpackage.1.gz share/man/man1/sfxstub.1.gz \
            share/bash-completion/completions/mkpackage share/doc/sfxstub/copyright share/doc/sfxstub/changelog.gz \
            share/doc/sfxstub/examples/cmake/CMakeLists.txt share/doc/sfxstub/examples/hello/setup; do
  [ -f "$prefix/$file" ] || fail "the install has no $file"
done
# Nothing but mkpackage on the PATH; no program in share but the Windows stub.
[ "$(ls "$prefix/bin")" = mkpackage ] || fail "bin holds more than mkpackage: $(ls "$prefix/bin")"
elf=$(find "$prefix/share" -type f -exec sh -c 'head -c 4 "$1" | grep -q "ELF"' _ {} \; -print)
[ -z "$elf" ] || fail "programs in share: $elf"

# The programs carry no debug information, no symbol table and no
# compiler comment, and are built hardened: read-only relocations bound at
# start, the stack protector, fortified calls.
for program in bin/mkpackage lib/sfxstub/sfxstub; do
  sections=$(readelf -S -W "$prefix/$program")
  if grep -Eq '\.(debug_|symtab|comment)' <<<"$sections"; then
    fail "$program keeps debug information, symbols or a .comment section"
  fi
  readelf -d "$prefix/$program" | grep -q 'FLAGS.*BIND_NOW' || fail "$program is not linked with -z now"
  readelf -l -W "$prefix/$program" | grep -q GNU_RELRO || fail "$program is not linked with -z relro"
  symbols=$(nm -D "$prefix/$program")
  grep -q ' __stack_chk_fail' <<<"$symbols" || fail "$program has no stack protector"
  grep -q '_chk@' <<<"$symbols" || fail "$program calls no fortified function"
  echo "$program: $(stat -c %s "$prefix/$program") bytes"
done

# The Windows stub from the install, found from the tool's own place.
mkdir "$work/payload"
printf 'MZ' > "$work/payload/setup.exe"
"$prefix/bin/mkpackage" --target windows -v -o "$work/install.exe" "$work/payload" > "$work/made.txt"
grep -q "^stub: $prefix/bin/../share/sfxstub/sfxstub.exe (" "$work/made.txt" || fail "not the installed Windows stub: $(cat "$work/made.txt")"
cmp -n "$(stat -c %s "$prefix/share/sfxstub/sfxstub.exe")" "$prefix/share/sfxstub/sfxstub.exe" "$work/install.exe" \
  || fail "the package does not begin with the installed Windows stub"
"$prefix/bin/mkpackage" -v -o "$work/install" "$work/payload" | grep -q "^stub: $prefix/bin/../lib/sfxstub/sfxstub (" \
  || fail "the native stub in lib/sfxstub is not the default"

# The example project as installed, against this install: builds its
# package, which runs; touching a payload file packs it again.
example=$work/example
cp -r "$prefix/share/doc/sfxstub/examples/cmake" "$example"
cmake -S "$example" -B "$example/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$example/build" > "$work/build1.txt" || { cat "$work/build1.txt"; fail "the example does not build"; }
package=$example/build/dist/example-install
[ -x "$package" ] || fail "the example's package was not made"
set +e
"$package" > "$work/run.txt" 2>&1
status=$?
set -e
[ $status -eq 1 ] || fail "the package exited with $status, not 1: $(cat "$work/run.txt")"
grep -q "example setup: installing version 1" "$work/run.txt" || fail "the setup program did not run: $(cat "$work/run.txt")"

cmake --build "$example/build" > "$work/build2.txt"
if grep -q "Packing" "$work/build2.txt"; then fail "packed again with nothing changed"; fi
touch -d '+1 minute' "$example/payload/setup"
cmake --build "$example/build" > "$work/touched.txt"
grep -q "Packing" "$work/touched.txt" || fail "a touched payload file did not repack: $(cat "$work/touched.txt")"
echo "version 2" > "$example/payload/version.txt"
touch -d '+2 minutes' "$example/payload/version.txt"
cmake --build "$example/build" > "$work/build3.txt"
grep -q "Packing" "$work/build3.txt" || fail "a changed payload file did not repack: $(cat "$work/build3.txt")"
"$package" > "$work/run2.txt" 2>&1 || true
grep -q "installing version 2" "$work/run2.txt" || fail "the repacked package holds the old file"

# A file added to the payload: CMake runs again and the package has it.
echo new > "$example/payload/added.txt"
cmake --build "$example/build" > "$work/build4.txt"
"$prefix/bin/mkpackage" --verify --list "$package" | grep -q "^added.txt" || fail "the added file is not packed"
# The Windows package's options reach mkpackage as its own options.
windows=$work/windows
mkdir -p "$windows/payload"
printf 'MZ' > "$windows/payload/setup.exe"
cp "$source/app/sfxstub.ico" "$windows/app.ico"
cat > "$windows/CMakeLists.txt" <<'PROJECT'
cmake_minimum_required(VERSION 3.25)
project(windows_package NONE)
find_package(SfxStub CONFIG REQUIRED COMPONENTS windows)
sfx_add_package(windows_package DIRECTORY payload SETUP setup.exe OUTPUT install.exe STUB SfxStub::windows_stub
  VOLUME_SIZE 650M ICON app.ico FILE_VERSION 1.2.3.4 VERSION_INFO "CompanyName=Example Ltd" ProductName=Example
  TITLE "Example Setup" PASS_ARGUMENTS EXIT_CODE UNATTENDED)
PROJECT
cmake -S "$windows" -B "$windows/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
command=$(grep -rh -- "--setup" "$windows/build/CMakeFiles/windows_package.dir/build.make")
for expected in "--stub $prefix/share/sfxstub/sfxstub.exe" "--volume-size 650M" "--icon $windows/app.ico" \
                "--file-version 1.2.3.4" '--version-info "CompanyName=Example Ltd" --version-info ProductName=Example' \
                '"--progress=Example Setup" --pass-arguments --exit-code --unattended'; do
  [[ $command == *"$expected"* ]] || fail "sfx_add_package does not pass $expected: $command"
done
cmake --build "$windows/build" > "$work/windows.txt" || { cat "$work/windows.txt"; fail "the Windows package was not made"; }
"$prefix/bin/mkpackage" --verify --list "$windows/build/install.exe" > "$work/windows-list.txt" ||
  fail "the Windows package does not verify"
for expected in "option: progress window, title 'Example Setup'" "option: pass arguments" \
                "option: exit code of the setup program" "option: unattended"; do
  grep -qxF "$expected" "$work/windows-list.txt" || fail "--verify --list does not show $expected"
done

# A signed package of several volumes through sfx_add_package: no SETUP, a
# payload name with ';', the first volume signed by osslsigncode with a
# throw-away certificate while packing, every volume within the size, and
# all of them gone with the clean target.
signed=$work/signed
mkdir -p "$signed/payload"
printf 'MZ' > "$signed/payload/setup.exe"
head -c 300000 /dev/urandom > "$signed/payload/data;1.bin"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$signed/key.pem" -out "$signed/cert.pem" -days 2 \
  -subj "/CN=Package test signer" 2>/dev/null
cat > "$signed/CMakeLists.txt" <<PROJECT
cmake_minimum_required(VERSION 3.25)
project(signed_package NONE)
find_package(SfxStub CONFIG REQUIRED)
sfx_add_package(signed_package DIRECTORY payload OUTPUT dist/install.exe STUB \${SfxStub_WINDOWS_STUB}
  VOLUME_SIZE 200K SIGN_COMMAND "osslsigncode sign -certs $signed/cert.pem -key $signed/key.pem -n Example -in {in} -out {out}")
PROJECT
cmake -S "$signed" -B "$signed/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$signed/build" > "$work/signed.txt" 2>&1 || { cat "$work/signed.txt"; fail "the signed package was not made"; }
first=$signed/build/dist/install.exe
osslsigncode verify -CAfile "$signed/cert.pem" -in "$first" > "$work/osslsigncode.txt" 2>&1 \
  || { cat "$work/osslsigncode.txt"; fail "osslsigncode does not verify the signed first volume"; }
volumes=$(find "$signed/build/dist" -name 'install.z*' | wc -l)
[ "$volumes" -ge 1 ] || fail "the signed package has no continuation volumes"
for file in "$signed/build/dist"/*; do
  [ "$(stat -c %s "$file")" -le 204800 ] || fail "$file is longer than the volume size"
done
"$prefix/bin/mkpackage" --verify "$first" | grep -q "has a certificate table" || fail "mkpackage --verify does not read the signed package"
"$prefix/bin/mkpackage" --list "$first" | grep -q "^data;1.bin" || fail "the name with ';' is not packed"
cmake --build "$signed/build" --target clean >/dev/null
[ -z "$(ls -A "$signed/build/dist")" ] || fail "the clean target left volumes: $(ls "$signed/build/dist")"
echo "signed package: $volumes continuation volumes, each within 200K"
# The components are the stubs the install holds: a project that needs one
# the install lacks, or one that does not exist, stops at find_package
# with CMake's message and the package's reason.
partial=$work/partial
cp -a "$prefix" "$partial"
rm "$partial/share/sfxstub/sfxstub.exe"
for components in "windows" "native windows" "native bogus"; do
  project=$work/needs-${components// /-}
  mkdir -p "$project"
  printf 'cmake_minimum_required(VERSION 3.25)\nproject(needs NONE)\nfind_package(SfxStub 1.0 CONFIG REQUIRED COMPONENTS %s)\n' \
    "$components" > "$project/CMakeLists.txt"
  if cmake -S "$project" -B "$project/build" -DCMAKE_PREFIX_PATH="$partial" > "$project/log" 2>&1; then
    fail "find_package(SfxStub COMPONENTS $components) found an install without the Windows stub"
  fi
  missing=${components#native }
  grep -q "but it set SfxStub_FOUND to FALSE" "$project/log" && grep -q "has no $missing" "$project/log" \
    || fail "find_package(SfxStub COMPONENTS $components) failed otherwise: $(cat "$project/log")"
done
rm -rf "$project/build"
cmake -S "$project" -B "$project/build" -DCMAKE_PREFIX_PATH="$prefix" > "$project/log" 2>&1 \
  && fail "find_package(SfxStub COMPONENTS native bogus) found a component that does not exist"
sed -i 's/ bogus//' "$project/CMakeLists.txt"
rm -rf "$project/build"
cmake -S "$project" -B "$project/build" -DCMAKE_PREFIX_PATH="$partial" > "$project/log" 2>&1 \
  || fail "find_package(SfxStub COMPONENTS native) failed on an install with the native stub: $(cat "$project/log")"
echo "install tree: OK"
