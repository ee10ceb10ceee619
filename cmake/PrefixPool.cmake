# The keeper of ready prefix copies (scripts/prefix_pool.py) around the
# cases that run in a copy of their own: ctest starts it before the first of
# them (the fixture test scripts.prefix_pool_start) and stops it after the
# last (scripts.prefix_pool_stop), which removes the copies nobody took.  A
# case asks for it with ${KIVO_PREFIX_POOL_PROPERTIES} among its properties.
# How many copies it holds: KIVO_PREFIX_POOL in ctest's environment (the
# Makefile gives TEST_JOBS), else the number of processors, 8 at most.
set(KIVO_PREFIX_POOL_PROPERTIES FIXTURES_REQUIRED prefix_pool)
foreach(step start stop)
  add_test(NAME scripts.prefix_pool_${step}
    COMMAND ${KIVO_PYTHON} -B ${CMAKE_SOURCE_DIR}/scripts/prefix_pool.py ${step} ${KIVO_PREFIX_COPIES})
  set_tests_properties(scripts.prefix_pool_${step} PROPERTIES LABELS "scripts;system" TIMEOUT 180)
endforeach()
set_tests_properties(scripts.prefix_pool_start PROPERTIES FIXTURES_SETUP prefix_pool)
set_tests_properties(scripts.prefix_pool_stop PROPERTIES FIXTURES_CLEANUP prefix_pool)
