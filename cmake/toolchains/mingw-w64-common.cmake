# What the two Windows toolchains share; each sets ZELKOR_MINGW_TRIPLE and ZELKOR_MINGW_PROCESSOR
# and includes this file. Debian's mingw-w64 compilers come in two thread models: the posix one
# (winpthreads) is used because GCC 12 gives std::thread and std::mutex only there, and the tests'
# scripted servers run in threads. Everything links statically, so zelkor.exe needs no DLL beyond
# the system's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${ZELKOR_MINGW_PROCESSOR})

find_program(CMAKE_CXX_COMPILER NAMES ${ZELKOR_MINGW_TRIPLE}-g++-posix ${ZELKOR_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${ZELKOR_MINGW_TRIPLE}-gcc-posix ${ZELKOR_MINGW_TRIPLE}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${ZELKOR_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZELKOR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs (and GoogleTest's discovery of their cases) run under wine where it is installed:
# headless (no X display), quiet, in a wine prefix of the build folder's own rather than ~/.wine.
find_program(ZELKOR_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ZELKOR_WINE)
  set(ZELKOR_WINEPREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX=${ZELKOR_WINEPREFIX} WINEDEBUG=-all ${ZELKOR_WINE})
endif()
