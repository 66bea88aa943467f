# 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64):
#   cmake -S . -B build-win64 --toolchain cmake/toolchains/mingw-w64-x86_64.cmake
# scripts/build-windows.sh does this and builds.
set(ZELKOR_MINGW_TRIPLE x86_64-w64-mingw32)
set(ZELKOR_MINGW_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
