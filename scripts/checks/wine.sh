#!/usr/bin/env bash
# vindrel.exe: the Windows build (64-bit and 32-bit, MinGW, statically
# linked) from the test build's tree, then the 64-bit one under Wine on a
# virtual display (tests/windows/wine_run.sh). Prints what each step cost.
# VINDREL_WINE_PROCESS_COMMANDS=0 leaves out the process-command checks under Wine.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${VINDREL_BUILD_DIR:-build-test}
[[ -f "$build/CMakeCache.txt" ]] ||
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

start=$(date +%s.%N)
cmake --build "$build" -j "$(nproc)" --target windows windows_probe >/dev/null
echo "wine: Windows build (x86_64 and i686 vindrel.exe, probe) took" \
     "$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s"

# Statically linked: the executables import system DLLs only, never the
# compiler's runtime (libstdc++, libgcc, winpthread).
failed=0
for arch in x86_64 i686; do
  exe="$build/windows/$arch/vindrel.exe"
  format=$("$arch-w64-mingw32-objdump" -f "$exe" | sed -n 's/.*file format //p')
  expected=$([[ $arch == x86_64 ]] && echo pei-x86-64 || echo pei-i386)
  [[ "$format" == "$expected" ]] || { echo "wine: FAIL: $exe is $format, expected $expected"; failed=1; }
  dlls=$("$arch-w64-mingw32-objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
  for dll in $dlls; do
    case "$dll" in
      advapi32.dll|comctl32.dll|comdlg32.dll|gdi32.dll|kernel32.dll|msvcrt.dll|shlwapi.dll|user32.dll|version.dll) ;;
      *) echo "wine: FAIL: $exe imports $dll, which is not a system DLL"; failed=1 ;;
    esac
  done
  echo "wine: $arch/vindrel.exe ($format, $(stat -c %s "$exe") bytes) imports $dlls"
done
[[ $failed -eq 0 ]] || exit 1

tests/windows/wine_run.sh "$build"
