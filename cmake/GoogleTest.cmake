# GoogleTest from Debian's sources, built with the cross toolchain.
set(KIVO_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${KIVO_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
target_compile_options(gtest PRIVATE -Wno-error)
target_compile_options(gtest_main PRIVATE -Wno-error)
include(GoogleTest)

# Where the test cases' prefix copies live while they run.
set(KIVO_PREFIX_COPIES ${CMAKE_BINARY_DIR}/prefixes)

# kivo_add_test(NAME src... [LIBS lib...] [PROPERTIES prop value...])
# A GoogleTest program of the console subsystem; each test case runs as its
# own ctest test under Wine, in a fresh copy of the build tree's prefix with
# a wineserver of its own (cmake/wine-run.sh), so cases that change state of
# the whole prefix (the client's key, HKCU keys, special folders, the
# client's mutex, the pending renames) run side by side.  PROPERTIES are
# further ctest properties of every test case (they may replace TIMEOUT and
# set ENVIRONMENT; the copies' folder comes by ENVIRONMENT_MODIFICATION).
function(kivo_add_test name)
  cmake_parse_arguments(ARG "" "" "LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} kivo_test_common gtest gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 180 ENVIRONMENT_MODIFICATION KIVO_PREFIX_COPIES=set:${KIVO_PREFIX_COPIES}
    ${ARG_PROPERTIES})
  target_compile_definitions(${name} PRIVATE
    KIVO_BUILD_DIR="${CMAKE_BINARY_DIR}" KIVO_DIST_DIR="${KIVO_DIST_DIR}")
endfunction()
