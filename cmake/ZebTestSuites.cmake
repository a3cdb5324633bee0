# zeb_add_test_suites(TARGET): one ctest test for each GoogleTest suite of
# TARGET, named as the suite, running its tests in one process. Most tests
# take milliseconds, and a process start under the sanitizers a tenth of a
# second: with a process for each test, the suite spent more of its time
# starting than testing. The suites are listed when TARGET is built, as
# gtest_discover_tests lists tests, so that a new suite needs no line here;
# ctest starts them in the order of TARGET's sources.
set(ZEB_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/ZebListTestSuites.cmake)

function(zeb_add_test_suites target)
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  # The target's own source files, in their order (which is the tests').
  set(sources_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
  get_target_property(sources ${target} SOURCES)
  set(paths "")
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.cpp$" AND NOT source MATCHES "^\\$<")
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      string(APPEND paths "${path}\n")
    endif()
  endforeach()
  file(WRITE ${sources_file} "${paths}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DTEST_EXECUTABLE=$<TARGET_FILE:${target}> -DCTEST_FILE=${ctest_file}
            -DTEST_SOURCES=${sources_file} -P ${ZEB_TEST_SUITES_SCRIPT}
    BYPRODUCTS ${ctest_file}
    VERBATIM)
  # Until the program is built, ctest has one test that says so.
  file(WRITE ${include_file}
    "if(EXISTS [[${ctest_file}]])\n"
    "  include([[${ctest_file}]])\n"
    "else()\n"
    "  add_test([[${target}_NOT_BUILT]] [[${target}_NOT_BUILT]])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
