# kivo_case_properties(TARGET "NAME [==[value]==] ..."): ctest properties of
# every case that gtest_discover_tests finds in TARGET, given as the text of
# set_tests_properties' arguments, so that a value may be a list (two
# labels: an area and a tier); gtest_discover_tests' own PROPERTIES would
# split it.  Called after gtest_discover_tests: ctest reads the file written
# here after the list of TARGET's cases.
function(kivo_case_properties target properties)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  file(WRITE ${file} "foreach(test IN LISTS ${target}_TESTS)
  set_tests_properties(\"\${test}\" PROPERTIES ${properties})
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# kivo_case_cost(TARGET CASE SECONDS): about how long CASE, one of TARGET's
# cases, takes, as ctest's COST, so that ctest starts it among the first
# where it has no times of its own yet (a clean clone).  A case that waits
# out one of the programs' bounds would otherwise start wherever the list
# puts it and end the run alone.  Called after gtest_discover_tests.
function(kivo_case_cost target case seconds)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "kivo_case_cost: no test program ${target}")
  endif()
  string(MAKE_C_IDENTIFIER "${case}" slug)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_${slug}_cost.cmake)
  file(WRITE ${file} "foreach(test IN LISTS ${target}_TESTS)
  if(test STREQUAL [==[${case}]==])
    set_tests_properties(\"\${test}\" PROPERTIES COST ${seconds})
  endif()
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
