# The layer check against a made-up tree of two modules, `lib/low` below `lib/high`, included as
# "low/…" and "high/…": what it must refuse and what it must let through. Run by ctest as `cmake -DCHECK=… -P this`.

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
    "module|skein_low|lib/low|lib/low|zlib\n"
    "module|skein_high|lib/high|lib/high,lib/low|\n"
    "beside|tests|skein_high\n"
    "roots|lib,tests\n"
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
  "lib/low/a.h=#include <zlib.h>"
  "lib/high/b.cpp=#include \"low/a.h\"\n#include \"high/b.h\"\n#include \"b.h\"\n#include <vector>"
  "lib/high/b.h=#include \"../low/a.h\""
  "tests/t.cpp=#include \"low/a.h\"\n#include \"kit/x.h\"\n#include \"build_settings.h\""
  "tests/kit/x.h=")
expect(refuses "lib/low/a.cpp includes high/b.h, but skein_low doesn't use skein_high" FILES
  "lib/low/a.cpp=#include \"high/b.h\""
  "lib/high/b.h=")
# The compiler finds a relative include beside the including file, so the check must too.
expect(refuses "lib/low/a.cpp includes ../../lib/high/b.h, but skein_low doesn't use skein_high" FILES
  "lib/low/a.cpp=#include \"../../lib/high/b.h\""
  "lib/high/b.h=")
expect(refuses "lib/low/a.cpp includes ../high/b.h, but skein_low doesn't use skein_high" FILES
  "lib/low/a.cpp=#include \"../high/b.h\""
  "lib/high/b.h=")
expect(refuses "lib/low/a.cpp includes ../../tests/kit/x.h, which lies beside the layers in tests/" FILES
  "lib/low/a.cpp=#include \"../../tests/kit/x.h\""
  "tests/kit/x.h=")
expect(refuses "lib/low/a.cpp includes ../../../elsewhere/x.h, which lies outside the project" FILES
  "lib/low/a.cpp=#include \"../../../elsewhere/x.h\"")
expect(refuses "lib/high/b.cpp includes <zlib.h>, but skein_high doesn't name zlib" FILES
  "lib/high/b.cpp=#include <zlib.h>")
expect(refuses "lib/high/b.cpp includes <sys/stat.h>, but skein_high doesn't name posix" FILES
  "lib/high/b.cpp=  #  include <sys/stat.h>")
expect(refuses "tests/t.cpp includes high/b.h, which nothing in tests/ may use" FILES
  "tests/t.cpp=#include \"high/b.h\"")
expect(refuses "tests/t.cpp includes ../lib/high/b.h, which nothing in tests/ may use" FILES
  "tests/t.cpp=#include \"../lib/high/b.h\""
  "lib/high/b.h=")
expect(refuses "other/c.cpp lies in a folder that is no module" FILES
  "other/c.cpp=")
