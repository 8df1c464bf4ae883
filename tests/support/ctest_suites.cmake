# Run by CTest when it starts (a TEST_INCLUDE_FILES script, see
# tests/CMakeLists.txt): lists the tests of one GoogleTest program and adds a
# CTest case for each test suite, `PROGRAM --gtest_filter=Suite.*`, so that a
# suite's tests share one process instead of paying a program start each (a
# sanitizer build takes about half a second to start and stop). Inputs:
#   suite_program      the test program
#   suite_directory    its working directory
#   suite_environment  the tests' ENVIRONMENT (a list)
#   suite_modification their ENVIRONMENT_MODIFICATION (a list)
#   suite_costs        a file of "Suite seconds" lines, the seconds a suite
#                      takes in the sanitizer tree: the order for the first
#                      run of a new tree, longest first (CTest keeps its own
#                      figures after that). A suite of more than
#                      suite_shard_seconds runs as up to four cases
#                      "Suite:K/N", each with every Nth test, so that no
#                      single case keeps the last core busy alone.
# With MORVANE_CTEST_SPLIT=test in the environment every test is a case of its
# own, named Suite.Test, as GoogleTest's own discovery does; so is every test
# of the suites in suite_each_test, each of whose tests holds much work (a
# writer of a picture of hundreds of megabytes and its reads back). A case
# holds at most a tenth of the work of its time limit, so that a machine ten
# times slower than an idle one still ends it: "Suite=seconds" gives each
# case of the suite a limit of that many seconds, ten times what its longest
# test takes on an idle machine (those above a tenth of the 900 s dev.sh
# gives every case).
cmake_policy(VERSION 3.25)
set(suite_shard_seconds 80)
# The plug-in writers' largest case, XPM, takes up to 270 s on an idle
# machine: MagickCore's writer and its reader (for the program's read back)
# a third each, GraphicsMagick's read and the comparisons the rest.
set(suite_each_test "EveryType/PluginWriterBig=3000" "Kinds/OutsideMemory" "Quarters/MetafileSizes"
    "Sizes/MetafilePhotos")
set(suite_limits "")
foreach(entry IN LISTS suite_each_test)
  if(entry MATCHES "^(.*)=([0-9]+)$")
    list(APPEND suite_limits "${CMAKE_MATCH_1}")
    set(limit_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  endif()
endforeach()
string(REGEX REPLACE "=[0-9]+" "" suite_each_test "${suite_each_test}")
get_filename_component(suite_name "${suite_program}" NAME)
if(NOT EXISTS "${suite_program}")
  add_test("${suite_name}_NOT_BUILT" "${suite_name}_NOT_BUILT")
  return()
endif()
execute_process(COMMAND "${suite_program}" --gtest_list_tests
  WORKING_DIRECTORY "${suite_directory}"
  OUTPUT_VARIABLE listing ERROR_VARIABLE listing_errors RESULT_VARIABLE listing_status
  TIMEOUT 120)
if(NOT listing_status EQUAL 0)
  message(WARNING "${suite_program} --gtest_list_tests failed (${listing_status}):\n${listing}${listing_errors}")
  # A case that fails with the program's own complaint.
  add_test("${suite_name}_NOT_LISTED" "${suite_program}" --gtest_list_tests)
  return()
endif()

set(each_test FALSE)
if("$ENV{MORVANE_CTEST_SPLIT}" STREQUAL "test")
  set(each_test TRUE)
endif()

if(NOT each_test AND EXISTS "${suite_costs}")
  file(STRINGS "${suite_costs}" costs REGEX "^[^ #]+ +[0-9]+$")
  foreach(entry IN LISTS costs)
    string(REGEX REPLACE " +" ";" entry "${entry}")
    list(GET entry 0 cost_suite)
    list(GET entry 1 cost_${cost_suite})
  endforeach()
endif()

function(suite_case name filter)
  add_test("${name}" "${suite_program}" "--gtest_filter=${filter}")
  set_tests_properties("${name}" PROPERTIES WORKING_DIRECTORY "${suite_directory}"
    ENVIRONMENT "${suite_environment}" ENVIRONMENT_MODIFICATION "${suite_modification}")
endfunction()

# A listing line holds no list separator nor bracket that CMake would read.
string(REGEX REPLACE "[][;]" "_" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(tests_${suite} "")
  elseif(line MATCHES "^  ([^ ]+)")
    list(APPEND tests_${suite} "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()

foreach(suite IN LISTS suites)
  if(each_test OR suite IN_LIST suite_each_test)
    foreach(each IN LISTS tests_${suite})
      if(NOT each MATCHES "(^|[./])DISABLED_")
        suite_case("${each}" "${each}")
        set_tests_properties("${each}" PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\] ")
        if(suite IN_LIST suite_limits)
          set_tests_properties("${each}" PROPERTIES TIMEOUT ${limit_${suite}})
        endif()
      endif()
    endforeach()
    continue()
  endif()
  set(cost 0)
  if(DEFINED cost_${suite})
    set(cost ${cost_${suite}})
  endif()
  list(LENGTH tests_${suite} count)
  math(EXPR shards "(${cost} + ${suite_shard_seconds} - 1) / ${suite_shard_seconds}")
  if(shards GREATER 4)
    set(shards 4)
  endif()
  if(shards GREATER count)
    set(shards ${count})
  endif()
  if(shards LESS_EQUAL 1)
    suite_case("${suite}" "${suite}.*")
    if(cost GREATER 0)
      set_tests_properties("${suite}" PROPERTIES COST ${cost})
    endif()
    continue()
  endif()
  # Shard K holds the suite's tests K, K + N, K + 2N...
  math(EXPR shard_cost "${cost} / ${shards}")
  foreach(number RANGE 1 ${shards})
    set(filter "")
    set(index 0)
    foreach(each IN LISTS tests_${suite})
      math(EXPR index "${index} + 1")
      math(EXPR slot "(${index} - ${number}) % ${shards}")
      if(slot EQUAL 0)
        string(APPEND filter ":${each}")
      endif()
    endforeach()
    string(SUBSTRING "${filter}" 1 -1 filter)
    suite_case("${suite}:${number}/${shards}" "${filter}")
    set_tests_properties("${suite}:${number}/${shards}" PROPERTIES COST ${shard_cost})
  endforeach()
endforeach()
