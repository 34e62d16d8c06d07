# Writes a CTest file with one test per test suite of a built test program,
# run with cmake -P after the program links. A process per suite instead of
# per case: each process start (sanitizer runtime, the big shared libraries,
# a database slot) cost more CPU than most cases, and every suite passes run
# as one process.
#   PROGRAM  the program        OUT     the CTest file to write
#   WORKDIR  its working folder ENV     the tests' ENVIRONMENT
#   X11      ON: suites' cases named *X11* become tests of their own, labelled x11
#   LABELS   the other tests' labels
#   PER_CASE ON: a process per case after all (a program whose cases leave
#            what the leak check reports once several share a process)
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests --gtest_also_run_disabled_tests
  WORKING_DIRECTORY "${WORKDIR}" OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} could not list its tests (${status}):\n${listing}")
endif()
get_filename_component(name "${PROGRAM}" NAME)
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(x11_suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([^ ]+)" AND NOT suite STREQUAL "")
    set(case "${CMAKE_MATCH_1}")
    if(PER_CASE)
      set(unit "${suite}.${case}")
    else()
      set(unit "${suite}")
    endif()
    if(X11 AND "${suite}.${case}" MATCHES "X11")
      list(APPEND x11_suites "${unit}")
    else()
      list(APPEND suites "${unit}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES suites)
list(REMOVE_DUPLICATES x11_suites)
set(text "")
macro(add_suite test filter labels)
  string(APPEND text "add_test([==[${test}]==] \"${PROGRAM}\" [==[--gtest_filter=${filter}]==] --gtest_also_run_disabled_tests)\n"
    "set_tests_properties([==[${test}]==] PROPERTIES WORKING_DIRECTORY \"${WORKDIR}\" ENVIRONMENT [==[${ENV}]==]"
    " LABELS [==[${labels}]==])\n")
endmacro()
foreach(s IN LISTS suites)
  if(PER_CASE)
    add_suite("${name}:${s}" "${s}" "${LABELS}")
  elseif(X11)
    add_suite("${name}:${s}" "${s}.*-*X11*" "${LABELS}")
  else()
    add_suite("${name}:${s}" "${s}.*" "${LABELS}")
  endif()
endforeach()
foreach(s IN LISTS x11_suites)
  if(PER_CASE)
    add_suite("${name}:${s}" "${s}" x11)
  elseif(s MATCHES "X11")
    add_suite("${name}:${s}" "${s}.*" x11)
  else()
    add_suite("${name}:${s}:x11" "${s}.*X11*" x11)
  endif()
endforeach()
file(WRITE "${OUT}" "${text}")
