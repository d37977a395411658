#!/usr/bin/env bash
# Fuzzes the PE version reader, then the package database's status-file
# parser and path index, each for a bounded time (FUZZ_SECONDS, default 60) with clang's
# libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer. Built
# straight from the version layer's sources, without Qt. Seeds for the
# reader: the test images the unit tests made (build*/test-pe/), and a few
# made here when the MinGW tools are present; for the parser: a few status
# paragraphs written here, and the start of this machine's own status file
# when there is one. Fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds="${FUZZ_SECONDS:-60}"
work="${FUZZ_DIR:-build-fuzz}"
compiler="${FUZZ_CXX:-clang++}"
if ! command -v "$compiler" >/dev/null; then
  echo "fuzz_version: $compiler not found (scripts/setup --tests installs clang)" >&2
  exit 1
fi

mkdir -p "$work"
sources=()
for f in src/platform/version/*.cpp; do
  [[ "$(basename "$f")" == version_api.cpp ]] && continue  # the Win32 face, not the reader
  sources+=("$f")
done
for target in version_fuzz package_status_fuzz; do
  "$compiler" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -Isrc "fuzz/$target.cpp" "${sources[@]}" -o "$work/$target"
done

seeds="$work/seeds"
corpus="$work/corpus"
rm -rf "$seeds" "$corpus"
mkdir -p "$seeds" "$corpus"
shopt -s nullglob
for dll in build*/test-pe/*/*.dll; do
  cp "$dll" "$seeds/$(basename "$(dirname "$dll")")-$(basename "$dll")"
done
if command -v i686-w64-mingw32-windres >/dev/null && command -v x86_64-w64-mingw32-ld >/dev/null; then
  cat > "$work/seed.rc" <<'RC'
1 VERSIONINFO
FILEVERSION 1,2,3,4
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904B0"
    BEGIN
      VALUE "FileDescription", "Seed description"
      VALUE "FileVersion", "1.2.3.4"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200
  END
END
RC
  for arch in i686 x86_64; do
    "$arch-w64-mingw32-windres" --preprocessor=cpp --preprocessor-arg=-xc -c 65001 \
      -i "$work/seed.rc" -o "$work/seed-$arch.o"
    "$arch-w64-mingw32-ld" --dll --entry=0 -o "$seeds/seed-$arch.dll" "$work/seed-$arch.o"
  done
fi
count=$(find "$seeds" -type f | wc -l)
echo "fuzz_version: $count seed files, $seconds s"

"$work/version_fuzz" -max_total_time="$seconds" -max_len=70000 -rss_limit_mb=2048 -timeout=10 \
  -print_final_stats=1 -artifact_prefix="$work/" "$corpus" "$seeds"

status_seeds="$work/status-seeds"
status_corpus="$work/status-corpus"
rm -rf "$status_seeds" "$status_corpus"
mkdir -p "$status_seeds" "$status_corpus"
printf 'Package: bash\nStatus: install ok installed\nArchitecture: amd64\nMulti-Arch: foreign\nVersion: 5.2.15-2+b8\nDescription: GNU Bourne Again SHell\n Bash is an sh-compatible command language interpreter.\n .\n More.\n\nPackage: libc6\nStatus: install ok installed\nArchitecture: amd64\nMulti-Arch: same\nVersion: 2.36-9\nDescription: GNU C Library: Shared libraries\n' \
  > "$status_seeds/paragraphs"
printf 'Package: gone\nStatus: deinstall ok config-files\nVersion: 1.0\nConffiles:\n /etc/gone.conf 0123456789abcdef\n\nPackage: odd\r\nstatus: install ok  unpacked\r\nDescription: caf\xe9 \xff\n' \
  > "$status_seeds/odd"
printf '/usr/bin/tool\n/usr/bin/tool.distrib\ntoolwrap\n/usr/bin/edit\n/usr/bin/edit.orig\n:\n' > "$status_seeds/diversions"
if [[ -r /var/lib/dpkg/status ]]; then
  head -c 60000 /var/lib/dpkg/status > "$status_seeds/machine-status"
fi
echo "fuzz_version: status parser, $seconds s"
"$work/package_status_fuzz" -max_total_time="$seconds" -max_len=70000 -rss_limit_mb=2048 -timeout=10 \
  -print_final_stats=1 -artifact_prefix="$work/status-" "$status_corpus" "$status_seeds"
