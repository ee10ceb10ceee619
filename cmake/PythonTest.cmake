# Tests written in Python run on the build machine, never under Wine, all by
# the one interpreter KIVO_PYTHON (found on PATH unless given; the Makefile
# gives the one its PYTHON names).
find_program(KIVO_PYTHON NAMES python3 REQUIRED DOC "The python3 that runs the Python tests")
# A version manager's shim (pyenv's, say) starts a shell to choose the
# interpreter at each call; the tests and each case's launcher call the one
# it chooses now.
execute_process(COMMAND ${KIVO_PYTHON} -c "import sys; print(sys.executable)"
  OUTPUT_VARIABLE chosen OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
if(status EQUAL 0 AND EXISTS "${chosen}")
  set(KIVO_PYTHON ${chosen})
endif()

# kivo_add_python_test(NAME LABEL area SCRIPT script [TIER unit|sample]
#                      [ARGS arg...] [PROPERTIES prop value...])
# The test is named <area>.<NAME> and labelled area, so `ctest -L area` and
# `ctest -R '^area\.'` both find it, and labelled with its tier: `system`,
# or with TIER unit, for a script that starts no Windows program (`ctest -L
# unit`), or with TIER sample, for a run too long for `make test`, which
# `make fault-sample` makes instead; NAME says what it checks (for a script
# run once per program, the program).  SCRIPT is relative to the calling
# folder.  -B: no byte code is written into the sources.
function(kivo_add_python_test name)
  cmake_parse_arguments(ARG "" "LABEL;SCRIPT;TIER" "ARGS;PROPERTIES" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_LABEL OR NOT ARG_SCRIPT)
    message(FATAL_ERROR "kivo_add_python_test(${name}): LABEL and SCRIPT, and nothing else unnamed")
  endif()
  set(tier system)
  if(ARG_TIER STREQUAL "unit" OR ARG_TIER STREQUAL "sample")
    set(tier ${ARG_TIER})
  elseif(ARG_TIER)
    message(FATAL_ERROR "kivo_add_python_test(${name}): TIER is unit, sample or not given")
  endif()
  set(test ${ARG_LABEL}.${name})
  add_test(NAME ${test}
    COMMAND ${KIVO_PYTHON} -B ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SCRIPT} ${ARG_ARGS})
  set_tests_properties(${test} PROPERTIES LABELS "${ARG_LABEL};${tier}" ${ARG_PROPERTIES})
endfunction()
