# The unit tier's native build (tests/native): a project of its own, built
# with the build machine's compiler in <build>/native whenever the cross
# build is, so that a change to a portable source or its test is never
# missed.  Its cases are ctest tests of this tree: ctest reads the native
# tree's test list through the file written here, which stands in a test
# that fails while that tree is not built.
include(ExternalProject)
set(KIVO_NATIVE_TESTS_DIR ${CMAKE_BINARY_DIR}/native)
ExternalProject_Add(kivo_native_tests
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/tests/native
  BINARY_DIR ${KIVO_NATIVE_TESTS_DIR}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  USES_TERMINAL_BUILD ON)
set(list ${CMAKE_CURRENT_BINARY_DIR}/native_tests.cmake)
file(WRITE ${list} "\
if(EXISTS \"${KIVO_NATIVE_TESTS_DIR}/CTestTestfile.cmake\")
  include(\"${KIVO_NATIVE_TESTS_DIR}/CTestTestfile.cmake\")
else()
  add_test(unit.native_tests_NOT_BUILT unit.native_tests_NOT_BUILT)
endif()
")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${list})
