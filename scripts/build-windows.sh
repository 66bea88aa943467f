#!/usr/bin/env bash
# Cross-builds zelkor.exe for Windows with Debian's mingw-w64, statically linked (it needs no DLL
# beyond the system's own):
#   scripts/build-windows.sh [x86_64|i686] [build folder] [cmake options...]
# x86_64 builds into build-win64/, i686 into build-win32/. The setup wizard is not built (it needs
# a Qt for Windows). Tests are built when GoogleTest's sources are there (libgtest-dev); give
# -DZELKOR_TESTS=OFF for the program alone. JOBS sets the parallel jobs (default: all cores).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
arch="${1:-x86_64}"
shift || true
case "$arch" in
  x86_64) default_build="$top/build-win64" ;;
  i686) default_build="$top/build-win32" ;;
  *) echo "build-windows.sh: the architecture is x86_64 or i686, not '$arch'" >&2; exit 2 ;;
esac
build="${1:-$default_build}"
shift || true
toolchain="$top/cmake/toolchains/mingw-w64-$arch.cmake"
if ! command -v "$arch-w64-mingw32-g++-posix" >/dev/null && ! command -v "$arch-w64-mingw32-g++" >/dev/null; then
  echo "build-windows.sh: $arch-w64-mingw32-g++ is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
cmake -S "$top" -B "$build" --toolchain "$toolchain" -DCMAKE_BUILD_TYPE=Release -DZELKOR_SETUP=OFF "$@" >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}"
