# GoogleTest from Debian's sources, built with the cross toolchain.
set(KIVO_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${KIVO_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
target_compile_options(gtest PRIVATE -Wno-error)
target_compile_options(gtest_main PRIVATE -Wno-error)
include(GoogleTest)
include(${CMAKE_SOURCE_DIR}/cmake/CaseProperties.cmake)

# Where the test cases' prefix copies live while they run.
set(KIVO_PREFIX_COPIES ${CMAKE_BINARY_DIR}/prefixes)

# kivo_add_test(NAME LABEL area SOURCES src... [TIER unit] [LIBS lib...]
#               [STARTS target...] [PROPERTIES prop value...])
# A GoogleTest program of the console subsystem; each test case runs as its
# own ctest test under Wine, in a fresh copy of the build tree's prefix with
# a wineserver of its own (cmake/wine-run.sh), so cases that change state of
# the whole prefix (the client's key, HKCU keys, special folders, the
# client's mutex, the pending renames) run side by side; the copy is one
# that the keeper of cmake/PrefixPool.cmake made ahead, where one is ready.
# LABEL is the cases' area (`ctest -L area`).  STARTS names every program
# and DLL the cases start or load (shipped programs, helper_* targets), so
# that building the test builds them.  PROPERTIES are further ctest properties of every
# test case (they may replace TIMEOUT and set ENVIRONMENT; the labels and
# the prefix's folders come by LABELS and ENVIRONMENT_MODIFICATION).
# Each case carries its tier as a second label: `system`, or with TIER unit
# `unit`, for cases that change no registry, file or process state and
# start nothing.  Those run in one prefix copy that all the area's unit
# cases share, made once by ctest's fixture test <area>.shared_prefix_start
# and removed by <area>.shared_prefix_stop after them, so that a case costs
# the start of its program, not of a prefix (docs/testing.md).
function(kivo_add_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIER" "SOURCES;LIBS;STARTS;PROPERTIES" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_LABEL OR NOT ARG_SOURCES)
    message(FATAL_ERROR "kivo_add_test(${name}): LABEL and SOURCES, and nothing else unnamed")
  endif()
  set(environment "KIVO_PREFIX_COPIES=set:${KIVO_PREFIX_COPIES};KIVO_PYTHON=set:${KIVO_PYTHON}")
  set(tier_properties "LABELS [==[${ARG_LABEL};system]==] ${KIVO_PREFIX_POOL_PROPERTIES}")
  if(ARG_TIER STREQUAL "unit")
    kivo_shared_prefix(${ARG_LABEL} shared)
    set(tier_properties "LABELS [==[${ARG_LABEL};unit]==] FIXTURES_REQUIRED ${ARG_LABEL}_shared_prefix")
    string(APPEND environment ";KIVO_SHARED_PREFIX=set:${shared}")
  elseif(ARG_TIER)
    message(FATAL_ERROR "kivo_add_test(${name}): TIER is unit or not given")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} kivo_test_common gtest gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  if(ARG_STARTS)
    add_dependencies(${name} ${ARG_STARTS})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 180 ${ARG_PROPERTIES})
  kivo_case_properties(${name} "${tier_properties} ENVIRONMENT_MODIFICATION [==[${environment}]==]")
  target_compile_definitions(${name} PRIVATE
    KIVO_BUILD_DIR="${CMAKE_BINARY_DIR}" KIVO_DIST_DIR="${KIVO_DIST_DIR}")
endfunction()

# The shared prefix of an area's unit cases, in `var`: its start and stop
# are tests of the area and the unit tier, added with its first case.
function(kivo_shared_prefix area var)
  set(shared ${KIVO_PREFIX_COPIES}/shared-${area})
  set(${var} ${shared} PARENT_SCOPE)
  if(TEST ${area}.shared_prefix_start)
    return()
  endif()
  foreach(step start stop)
    add_test(NAME ${area}.shared_prefix_${step}
      COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh --${step}-shared-prefix ${shared})
    set_tests_properties(${area}.shared_prefix_${step} PROPERTIES LABELS "${area};unit" TIMEOUT 120)
  endforeach()
  set_tests_properties(${area}.shared_prefix_start PROPERTIES FIXTURES_SETUP ${area}_shared_prefix)
  set_tests_properties(${area}.shared_prefix_stop PROPERTIES FIXTURES_CLEANUP ${area}_shared_prefix)
endfunction()
