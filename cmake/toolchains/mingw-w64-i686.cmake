# 32-bit Windows with Debian's mingw-w64 (g++-mingw-w64-i686):
#   cmake -S . -B build-win32 --toolchain cmake/toolchains/mingw-w64-i686.cmake
# Compiled to keep it working; its programs need a 32-bit wine to run, which the tests do not use.
set(ZELKOR_MINGW_TRIPLE i686-w64-mingw32)
set(ZELKOR_MINGW_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
