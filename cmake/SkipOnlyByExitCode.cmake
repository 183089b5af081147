# Read by CTest before the tests of a folder's test programs are defined (a TEST_INCLUDE_FILES
# entry that quorvel_test puts first). GoogleTest's discovery gives every test the skip pattern
# "\[  SKIPPED \]", which would take a failure whose output holds a child's "[  SKIPPED ]" line
# for a skip; a property once set cannot be taken back, so set_tests_properties here passes every
# property on but that one. A test is skipped only by its exit code (SKIP_RETURN_CODE), which the
# test kit's main sets when the test skipped itself. Each value is passed as one argument, so a
# list (two environment entries) stays whole.
if(NOT COMMAND _set_tests_properties)
  function(set_tests_properties)
    set(tests "")
    set(index 0)
    while(index LESS ARGC AND NOT "${ARGV${index}}" STREQUAL "PROPERTIES")
      list(APPEND tests "${ARGV${index}}")
      math(EXPR index "${index} + 1")
    endwhile()
    math(EXPR index "${index} + 1")
    while(index LESS ARGC)
      math(EXPR next "${index} + 1")
      if(NOT "${ARGV${index}}" STREQUAL "SKIP_REGULAR_EXPRESSION")
        _set_tests_properties(${tests} PROPERTIES "${ARGV${index}}" "${ARGV${next}}")
      endif()
      math(EXPR index "${index} + 2")
    endwhile()
  endfunction()
endif()
