#!/usr/bin/env bash
# The Windows half of the test command (scripts/test.sh runs it after the Linux tests):
# cross-builds zelkor.exe for x86_64 with its tests and for i686 (the program alone), runs the
# unit and protocol tests as Windows programs under wine64, then the integration tests that run
# zelkor.exe under wine against the same private Postfix and Dovecot as the Linux build and
# compare the two builds' results (tests/integration/windows_parity.py).
#   scripts/test-windows.sh [Linux build folder, default build/]
# Without the mingw-w64 toolchain or wine it says so in one line and does nothing, except in CI
# (CI=true), where that is a failure. Wine runs headless in a prefix of the build folder's own.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
linux_build="$(cd "${1:-$top/build}" && pwd)"
jobs="${JOBS:-$(nproc)}"

missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64)
command -v i686-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-i686)
wine=""
for candidate in "$(command -v wine64 || true)" /usr/lib/wine/wine64; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then wine="$candidate"; break; fi
done
[ -n "$wine" ] || missing+=(wine64)
[ -d /usr/src/googletest ] || missing+=(libgtest-dev)
if [ ${#missing[@]} -ne 0 ]; then
  if [ "${CI:-}" = "true" ]; then
    echo "== Windows tests: missing ${missing[*]} in CI (scripts/install-deps.sh installs them)" >&2
    exit 1
  fi
  echo "== Windows build and tests skipped: ${missing[*]} not installed (scripts/install-deps.sh installs them)"
  exit 0
fi

win64="$top/build-win64"
export WINEPREFIX="$win64/wine-prefix" WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
stop_wine() { timeout 30 wineserver -k 2>/dev/null || true; }  # this prefix's server only
trap stop_wine EXIT

start=$SECONDS
# The prefix is made before the build, whose test discovery runs the test programs under wine:
# the first start in a new prefix takes a while. Later calls return at once.
mkdir -p "$win64"
timeout 300 wineboot -i >/dev/null 2>&1 || echo "wineboot did not finish setting up $WINEPREFIX" >&2
echo "== Windows build: x86_64 with its tests"
JOBS="$jobs" "$top/scripts/build-windows.sh" x86_64 "$win64"
echo "== Windows build: i686"
JOBS="$jobs" "$top/scripts/build-windows.sh" i686 "$top/build-win32" -DZELKOR_TESTS=OFF
for exe in "$win64/zelkor.exe" "$top/build-win32/zelkor.exe"; do
  # Statically linked: nothing but the system's own DLLs.
  if x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ {print tolower($3)}' |
      grep -vxE 'kernel32\.dll|msvcrt\.dll|ws2_32\.dll|iphlpapi\.dll|bcrypt\.dll|advapi32\.dll|user32\.dll'; then
    echo "$exe needs a DLL that Windows does not have (above)" >&2
    exit 1
  fi
done

# Debian has no Qt for mingw, so the setup wizard is not built for Windows here; its sources are
# still compiled for Windows against Debian's Qt headers (syntax and warnings only), so that
# nothing Linux-only slips in.
qt=/usr/include/x86_64-linux-gnu/qt6
if [ -d "$qt/QtWidgets" ]; then
  echo "== setup wizard sources compiled for Windows (syntax only)"
  for source in "$top"/setup/*.cpp; do
    x86_64-w64-mingw32-g++-posix -std=c++20 -Wall -Wextra -Werror -fsyntax-only -fPIC \
      -isystem "$qt" -isystem "$qt/QtWidgets" -isystem "$qt/QtGui" -isystem "$qt/QtCore" \
      -I"$top/setup" "$source"
  done
fi

echo "== Windows unit and protocol tests under wine"
# Wine now and then fails to start a program under parallel load (it ends at once, before the
# test's first line): a test is run a second time when it fails, and fails when it fails twice.
ctest --test-dir "$win64" --output-on-failure -j"$jobs" -L 'unit|protocol' --timeout 300 --repeat until-pass:2

echo "== Windows integration tests: zelkor.exe under wine beside the Linux build"
(cd "$top/tests/integration" &&
  ZELKOR="$linux_build/zelkor" ZELKOR_WINDOWS="$win64/zelkor.exe" ZELKOR_WINE="$wine" \
    timeout 900 python3 -m unittest -v windows_parity)
echo "== Windows part took $((SECONDS - start)) s"
