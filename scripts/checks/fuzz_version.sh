#!/usr/bin/env bash
# Fuzzes the PE version reader for a bounded time (FUZZ_SECONDS, default 60)
# with clang's libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer.
# Built straight from the reader's sources, without Qt. Seeds: the test
# images the unit tests made (build*/test-pe/), and a few made here when the
# MinGW tools are present. Fails on any finding.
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
"$compiler" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -Isrc fuzz/version_fuzz.cpp "${sources[@]}" -o "$work/version_fuzz"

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
