# Cross build for 32-bit Windows with Debian's mingw-w64 (posix thread model,
# so GoogleTest and std::thread work; the runtime is linked statically).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(KIVO_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER   ${KIVO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KIVO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER  ${KIVO_MINGW_PREFIX}-windres)
set(CMAKE_STRIP        /usr/bin/${KIVO_MINGW_PREFIX}-strip)

set(CMAKE_FIND_ROOT_PATH /usr/${KIVO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Test programs run under Wine through a wrapper that picks the build tree's
# own prefix (never the user's ~/.wine).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
