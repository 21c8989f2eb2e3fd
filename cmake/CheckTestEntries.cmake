# Checks that the CTest entries of one test executable together run each of its tests exactly once,
# so that a new test is never left out of every entry, nor run by two of them, and that each entry
# runs at least one: a renamed test must not leave its entry running nothing.
# Usage: cmake -DPROGRAM=<test executable> -DENTRIES=<file> -P CheckTestEntries.cmake
# The file holds one entry a line: its name, a space, and its GoogleTest filter ("*" for all).

# The full names of the tests that the filter selects, as the executable lists them.
function(_tests_of filter result)
  execute_process(COMMAND "${PROGRAM}" --gtest_list_tests "--gtest_filter=${filter}"
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --gtest_list_tests ended ${code}:\n${errors}")
  endif()
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(tests "")
  set(suite "")
  foreach(line IN LISTS lines)
    # "Suite." or "Prefix/Suite/0.  # TypeParam = ..." starts a suite; "  test" or "  test/1  # GetParam() = ..."
    # is one of its tests.
    if(line MATCHES "^([^ #]+\\.)")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ #]+)")
      list(APPEND tests "${suite}${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${result} "${tests}" PARENT_SCOPE)
endfunction()

file(STRINGS "${ENTRIES}" entries)
_tests_of("*" all)
foreach(test IN LISTS all)
  set(entries_of_${test} "")
endforeach()
set(problems "")
foreach(entry IN LISTS entries)
  string(REGEX MATCH "^([^ ]+) (.*)$" parts "${entry}")
  set(name "${CMAKE_MATCH_1}")
  set(filter "${CMAKE_MATCH_2}")
  _tests_of("${filter}" selected)
  if(NOT selected)
    string(APPEND problems "\n  entry ${name}: its filter ${filter} selects no test")
  endif()
  foreach(test IN LISTS selected)
    list(APPEND entries_of_${test} "${name}")
  endforeach()
endforeach()

foreach(test IN LISTS all)
  list(LENGTH entries_of_${test} count)
  if(count EQUAL 0)
    string(APPEND problems "\n  ${test}: in no entry")
  elseif(count GREATER 1)
    list(JOIN entries_of_${test} ", " names)
    string(APPEND problems "\n  ${test}: in ${names}")
  endif()
endforeach()
list(LENGTH all count)
if(problems)
  message(FATAL_ERROR "The CTest entries of ${PROGRAM} do not run each of its ${count} tests exactly once, "
                      "each entry at least one:${problems}\n"
                      "Give each test one entry and each entry a test: the FILTER of zel_test and of zel_test_entry.")
endif()
list(LENGTH entries entry_count)
message(STATUS "Each of the ${count} tests of ${PROGRAM} is in exactly one of its ${entry_count} CTest entries, "
               "and each entry runs at least one.")
