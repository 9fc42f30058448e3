# The layer check against a made-up tree of two modules, `low` below `high`: what it must refuse
# and what it must let through. Run by ctest as `cmake -DCHECK=… -P this`.

cmake_minimum_required(VERSION 3.25)

set(work ${CMAKE_CURRENT_BINARY_DIR}/layers_test_tree)
file(REMOVE_RECURSE ${work})

# Writes the files given as name=content pairs, runs the check on them and compares the outcome.
function(expect outcome expected_text)
  cmake_parse_arguments(ARG "" "" "FILES" ${ARGN})
  file(REMOVE_RECURSE ${work})
  set(names "")
  foreach(pair IN LISTS ARG_FILES)
    string(FIND "${pair}" "=" eq)
    string(SUBSTRING "${pair}" 0 ${eq} name)
    math(EXPR from "${eq} + 1")
    string(SUBSTRING "${pair}" ${from} -1 content)
    file(WRITE ${work}/${name} "${content}\n")
    list(APPEND names ${name})
  endforeach()
  list(JOIN names "\n" names_text)
  file(WRITE ${work}/files.txt "${names_text}\n")
  file(WRITE ${work}/manifest.txt
    "module|skein_low|low|low|zlib\n"
    "module|skein_high|high|high,low|\n"
    "beside|tests|skein_high\n"
    "headers|zlib|zlib.h\n"
    "headers|posix|unistd.h,sys/\n")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DROOT=${work} -DMANIFEST=${work}/manifest.txt
            -DFILES=${work}/files.txt -DSTAMP=${work}/stamp -P ${CHECK}
    RESULT_VARIABLE result ERROR_VARIABLE err OUTPUT_QUIET)
  if(outcome STREQUAL "passes" AND NOT result EQUAL 0)
    message(FATAL_ERROR "the check refused a sound tree:\n${err}")
  endif()
  if(outcome STREQUAL "refuses")
    if(result EQUAL 0)
      message(FATAL_ERROR "the check let through what it must refuse: ${expected_text}")
    endif()
    string(FIND "${err}" "${expected_text}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the check refused for another reason than \"${expected_text}\":\n${err}")
    endif()
  endif()
endfunction()

expect(passes "" FILES
  "low/a.h=#include <zlib.h>"
  "high/b.cpp=#include \"low/a.h\"\n#include \"high/b.h\"\n#include <vector>"
  "tests/t.cpp=#include \"low/a.h\"\n#include \"kit/x.h\"")
expect(refuses "low/a.cpp includes high/b.h, but skein_low doesn't use skein_high" FILES
  "low/a.cpp=#include \"high/b.h\""
  "high/b.h=")
expect(refuses "high/b.cpp includes <zlib.h>, but skein_high doesn't name zlib" FILES
  "high/b.cpp=#include <zlib.h>")
expect(refuses "high/b.cpp includes <sys/stat.h>, but skein_high doesn't name posix" FILES
  "high/b.cpp=  #  include <sys/stat.h>")
expect(refuses "tests/t.cpp includes high/b.h, which nothing in tests/ may use" FILES
  "tests/t.cpp=#include \"high/b.h\"")
expect(refuses "other/c.cpp lies in a folder that is no module" FILES
  "other/c.cpp=")
