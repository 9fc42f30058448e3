# Writes one CTest test per suite of the test program: every test of a suite runs in one process,
# because starting the sanitized program costs more than most tests take. Run by the build after
# the test program is linked; the CTest file of this folder includes what it writes.
#   -DPROGRAM=<test program> -DOUT=<file to write> -DSKIPPED_STATUS=<status> [-DNO_SKIPS=ON]
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${rc})")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(out "")
foreach(line IN LISTS lines)
  # A suite's line starts in the first column and ends its name with "."; its tests are indented.
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.")
    set(suite ${CMAKE_MATCH_1})
    string(APPEND out "add_test([=[${suite}]=] [=[${PROGRAM}]=] [=[--gtest_filter=${suite}.*]=])\n")
    string(APPEND out "set_tests_properties([=[${suite}]=] PROPERTIES TIMEOUT 600)\n")
    # Where every test must run (CI, with the design files and the SVG cases there), a skip fails;
    # elsewhere a suite that skipped a test and failed none ends with the skipped status, and
    # ctest names it among the tests that didn't run.
    if(NO_SKIPS)
      string(APPEND out "set_tests_properties([=[${suite}]=] PROPERTIES FAIL_REGULAR_EXPRESSION [=[\\[  SKIPPED \\]]=])\n")
    else()
      string(APPEND out "set_tests_properties([=[${suite}]=] PROPERTIES SKIP_RETURN_CODE ${SKIPPED_STATUS})\n")
    endif()
  endif()
endforeach()
file(WRITE "${OUT}" "${out}")
