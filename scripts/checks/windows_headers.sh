#!/usr/bin/env bash
# The program is real Win32 code: its two units compile, syntax only, against
# the real Windows headers of the 32-bit MinGW cross compiler; they and
# vindrel.h include nothing but our two headers, the resource numbers
# (res/resource.h, shared with the resource script) and standard C and C++
# headers (MinGW ships unistd.h and friends, so the compile alone cannot tell);
# every declaration of our own src/platform/win32.h has the shape the real
# headers give it; the tool-help entries have their 32-bit Windows sizes.
set -euo pipefail
cd "$(dirname "$0")/../.."

cxx=i686-w64-mingw32-g++
if ! command -v "$cxx" >/dev/null; then
  echo "windows headers: FAIL: $cxx is missing (scripts/setup --tests installs g++-mingw-w64-i686)" >&2
  exit 1
fi
flags=(-std=c++20 -fsyntax-only -Wall -Werror -Isrc -Ires)
units=(src/vddlg.cpp src/vdsup.cpp)
failed=0

# 1. Includes.
standard=" algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv
  chrono cinttypes climits clocale cmath codecvt compare complex concepts condition_variable coroutine
  csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque
  exception execution filesystem format forward_list fstream functional future initializer_list iomanip
  ios iosfwd iostream istream iterator latch limits list locale map memory memory_resource mutex new
  numbers numeric optional ostream queue random ranges ratio regex scoped_allocator semaphore set
  shared_mutex source_location span sstream stack stdexcept stop_token streambuf string string_view
  syncstream system_error thread tuple type_traits typeindex typeinfo unordered_map unordered_set
  utility valarray variant vector version
  assert.h ctype.h errno.h fenv.h float.h inttypes.h iso646.h limits.h locale.h math.h setjmp.h
  signal.h stdarg.h stdbool.h stddef.h stdint.h stdio.h stdlib.h string.h time.h uchar.h wchar.h wctype.h "
standard=$(echo $standard)
for file in "${units[@]}" src/vindrel.h; do
  while IFS=: read -r line text; do
    target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include(_next)?[[:space:]]*//; s/[[:space:]]*(\/\/.*)?$//' <<<"$text")
    case "$target" in
      '"vindrel.h"'|'"platform/win32.h"'|'"resource.h"') continue ;;
      '<'*'>')
        name=${target#<}; name=${name%>}
        [[ " $standard " == *" $name "* ]] && continue ;;
    esac
    echo "windows headers: FAIL: $file:$line includes $target, which is neither vindrel.h, platform/win32.h, resource.h nor a standard C or C++ header" >&2
    failed=1
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done

# 2. The program's units against the real headers.
for unit in "${units[@]}"; do
  if ! "$cxx" "${flags[@]}" "$unit"; then
    echo "windows headers: FAIL: $unit does not compile against the Windows headers" >&2
    failed=1
  fi
done

# 3. Our declarations against the real ones, and the 32-bit sizes.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
perl scripts/checks/win32_shapes.pl src/platform/win32.h >"$work/win32_shapes.cpp"
checks=$(grep -c static_assert "$work/win32_shapes.cpp")
if ! g++ "${flags[@]}" -x c++ "$work/win32_shapes.cpp"; then
  echo "windows headers: FAIL: the shape checks do not hold for our own declarations (scripts/checks/win32_shapes.pl)" >&2
  failed=1
fi
if ! "$cxx" "${flags[@]}" -x c++ "$work/win32_shapes.cpp"; then
  echo "windows headers: FAIL: src/platform/win32.h disagrees with the Windows headers (see the assertions above)" >&2
  failed=1
fi
# On 32-bit Windows DWORD and ULONG_PTR are one type; where the 64-bit cross
# compiler is installed, it also sees a pointer-sized parameter declared DWORD.
if command -v x86_64-w64-mingw32-g++ >/dev/null &&
   ! x86_64-w64-mingw32-g++ "${flags[@]}" -Wno-ignored-attributes -x c++ "$work/win32_shapes.cpp"; then
  echo "windows headers: FAIL: src/platform/win32.h disagrees with the 64-bit Windows headers (see the assertions above)" >&2
  failed=1
fi
if ! "$cxx" "${flags[@]}" tests/windows/sizes_check.cpp; then
  echo "windows headers: FAIL: the tool-help entries or WINDOWPLACEMENT lost their 32-bit Windows sizes" >&2
  failed=1
fi

if [[ $failed -ne 0 ]]; then
  exit 1
fi
echo "windows headers: pass (${units[*]} compile against the 32-bit Windows headers; includes allowed;" \
     "$checks declaration checks agree; entry sizes 296, 548, 16, 36 and WINDOWPLACEMENT 44)"
