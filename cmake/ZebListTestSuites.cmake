# Run by zeb_add_test_suites (ZebTestSuites.cmake) after the test program is
# built: writes CTEST_FILE, which adds a ctest test for each suite that
# TEST_EXECUTABLE lists, in the order of the sources named in TEST_SOURCES
# (a file, one path to a line), which list the slowest first: ctest starts
# them in that order. The program's own order is no guide: a unity build
# links its units in reverse.
execute_process(COMMAND ${TEST_EXECUTABLE} --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${errors}")
endif()

# Each suite's place: the first source that defines a test of it.
file(STRINGS ${TEST_SOURCES} sources)
set(place 0)
foreach(source IN LISTS sources)
  file(STRINGS ${source} definitions REGEX "^TEST(_F|_P)?\\(")
  foreach(definition IN LISTS definitions)
    if(definition MATCHES "^TEST(_F|_P)?\\(([A-Za-z0-9_]+),")
      set(suite ${CMAKE_MATCH_2})
      if(NOT DEFINED place_of_${suite})
        math(EXPR place "${place} + 1")
        set(place_of_${suite} ${place})
      endif()
    endif()
  endforeach()
endforeach()

string(REPLACE "\n" ";" lines "${listing}")
set(ordered "")
set(listed 0)
foreach(line IN LISTS lines)
  # A suite's line starts at the margin and ends its name with a dot
  # ("Suite." or "Instance/Suite.", then perhaps "  # TypeParam = ..."); its
  # tests' lines are indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite ${CMAKE_MATCH_1})
    string(REGEX REPLACE "^.*/" "" name ${suite})
    # Suites no source names (none should be) come last, as listed.
    set(at 99999)
    if(DEFINED place_of_${name})
      set(at ${place_of_${name}})
    endif()
    math(EXPR listed "${listed} + 1")
    math(EXPR key "100000000 + ${at} * 1000 + ${listed}")
    list(APPEND ordered "${key}|${suite}")
  endif()
endforeach()
if(listed EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no test suite")
endif()
list(SORT ordered)
set(content "")
foreach(entry IN LISTS ordered)
  string(REGEX REPLACE "^[0-9]+\\|" "" suite "${entry}")
  string(APPEND content "add_test([=[${suite}]=] [=[${TEST_EXECUTABLE}]=] [=[--gtest_filter=${suite}.*]=])\n")
endforeach()
file(WRITE ${CTEST_FILE} "${content}")
