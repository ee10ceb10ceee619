# Clang for the target of the cross build (toolchain-i686-mingw.cmake),
# against the same mingw-w64 headers and the same libstdc++: a second
# compiler's warnings over the product code, and the compile commands that
# clang-tidy reads (scripts/lint.py).  Objects only: nothing built with it
# is linked or shipped.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(KIVO_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${KIVO_MINGW_PREFIX})
set(CMAKE_CXX_COMPILER_TARGET ${KIVO_MINGW_PREFIX})
# The project's resource scripts still need a resource compiler to
# configure; the objects that lint builds never include them.
set(CMAKE_RC_COMPILER ${KIVO_MINGW_PREFIX}-windres)
# Without it, clang adds the host's /usr/include after the mingw-w64 headers.
set(CMAKE_SYSROOT /usr/${KIVO_MINGW_PREFIX})
# Nothing is linked, not even by CMake's compiler checks.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_FIND_ROOT_PATH /usr/${KIVO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Clang does not find the libstdc++ of Debian's mingw-w64 GCC, whose folder
# is named for the thread model ("12-posix"): take it from beside the GCC's
# own libgcc, wherever that GCC keeps it.
execute_process(
  COMMAND ${KIVO_MINGW_PREFIX}-g++-posix -print-libgcc-file-name
  OUTPUT_VARIABLE kivo_libgcc
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE kivo_gcc_result)
get_filename_component(kivo_gcc_dir "${kivo_libgcc}" DIRECTORY)
set(kivo_libstdcxx ${kivo_gcc_dir}/include/c++)
if(NOT kivo_gcc_result EQUAL 0 OR NOT EXISTS ${kivo_libstdcxx}/string)
  message(FATAL_ERROR "No libstdc++ headers of ${KIVO_MINGW_PREFIX}-g++-posix (looked in '${kivo_libstdcxx}')")
endif()
# (Set, not appended: CMake reads this file more than once.)
set(CMAKE_CXX_FLAGS_INIT "")
foreach(dir ${kivo_libstdcxx} ${kivo_libstdcxx}/${KIVO_MINGW_PREFIX} ${kivo_libstdcxx}/backward)
  string(APPEND CMAKE_CXX_FLAGS_INIT " -isystem ${dir}")
endforeach()
