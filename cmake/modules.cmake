# The code's modules: one static library per folder, built from every .cpp in that folder (not its
# sub-folders, which are modules of their own). A module is declared after every module it uses,
# so the order of the declarations is the order of the layers and no two folders can use each
# other. The layer check (cmake/check_layers.cmake) runs before anything is compiled and refuses
# an include that reaches a folder its module doesn't use, or a system library's header that its
# module doesn't name.

# An include names its module's folder: "scan/scan.h". The modules live in lib/ and app/; the
# tests' own helpers ("kit/bytes.h") in tests/.
set(SKEIN_INCLUDE_ROOT_NAMES lib app tests)
set(SKEIN_INCLUDE_ROOTS ${PROJECT_SOURCE_DIR}/lib ${PROJECT_SOURCE_DIR}/app)

define_property(GLOBAL PROPERTY SKEIN_MODULES BRIEF_DOCS "modules, lowest first" FULL_DOCS "-")

# skein_module(NAME FOLDER [PROGRAM] [DEPS module...] [PUBLIC_LIBS lib...] [LIBS lib...]
#              [SOURCES file...])
# DEPS are modules declared earlier; PUBLIC_LIBS are system libraries whose headers the module's
# own headers include (its users may include them too); LIBS the ones only its sources use;
# SOURCES adds generated files. A PROGRAM is an executable rather than a library.
function(skein_module name folder)
  cmake_parse_arguments(ARG "PROGRAM" "" "DEPS;PUBLIC_LIBS;LIBS;SOURCES" ${ARGN})
  get_property(known GLOBAL PROPERTY SKEIN_MODULES)
  set(reach ${folder})
  set(libs ${ARG_PUBLIC_LIBS} ${ARG_LIBS})
  set(exported ${ARG_PUBLIC_LIBS})
  foreach(dep IN LISTS ARG_DEPS)
    if(NOT dep IN_LIST known)
      message(FATAL_ERROR "${name} uses ${dep}, which isn't declared before it: a module may use "
                          "only the layers below it")
    endif()
    get_property(dep_reach GLOBAL PROPERTY SKEIN_MODULE_${dep}_REACH)
    get_property(dep_exported GLOBAL PROPERTY SKEIN_MODULE_${dep}_EXPORTED)
    list(APPEND reach ${dep_reach})
    list(APPEND libs ${dep_exported})
    list(APPEND exported ${dep_exported})
  endforeach()
  list(REMOVE_DUPLICATES reach)
  list(REMOVE_DUPLICATES libs)
  list(REMOVE_DUPLICATES exported)

  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  list(TRANSFORM ARG_PUBLIC_LIBS PREPEND skein:: OUTPUT_VARIABLE public_libs)
  list(TRANSFORM ARG_LIBS PREPEND skein:: OUTPUT_VARIABLE private_libs)
  if(ARG_PROGRAM)
    add_executable(${name} ${sources} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} ${public_libs} ${private_libs})
  else()
    add_library(${name} STATIC ${sources} ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${SKEIN_INCLUDE_ROOTS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} ${public_libs} PRIVATE ${private_libs})
  endif()
  target_compile_options(${name} PRIVATE ${SKEIN_WARNINGS})
  add_dependencies(${name} skein_layers)

  set_property(GLOBAL APPEND PROPERTY SKEIN_MODULES ${name})
  set_property(GLOBAL PROPERTY SKEIN_MODULE_${name}_FOLDER ${folder})
  set_property(GLOBAL PROPERTY SKEIN_MODULE_${name}_REACH ${reach})
  set_property(GLOBAL PROPERTY SKEIN_MODULE_${name}_LIBS ${libs})
  set_property(GLOBAL PROPERTY SKEIN_MODULE_${name}_EXPORTED ${exported})
endfunction()

# Folders beside the layers (tests, benchmarks, tools): they may use any module but those named.
function(skein_beside folder)
  set_property(GLOBAL APPEND PROPERTY SKEIN_BESIDE "${folder}|${ARGN}")
endfunction()

# Writes what the check needs and makes the check a step that every module waits for. Called
# once every module is declared.
function(skein_layer_check)
  set(manifest ${PROJECT_BINARY_DIR}/layers.txt)
  set(text "")
  get_property(modules GLOBAL PROPERTY SKEIN_MODULES)
  foreach(name IN LISTS modules)
    get_property(folder GLOBAL PROPERTY SKEIN_MODULE_${name}_FOLDER)
    get_property(reach GLOBAL PROPERTY SKEIN_MODULE_${name}_REACH)
    get_property(libs GLOBAL PROPERTY SKEIN_MODULE_${name}_LIBS)
    string(REPLACE ";" "," reach "${reach}")
    string(REPLACE ";" "," libs "${libs}")
    string(APPEND text "module|${name}|${folder}|${reach}|${libs}\n")
  endforeach()
  get_property(beside GLOBAL PROPERTY SKEIN_BESIDE)
  foreach(entry IN LISTS beside)
    string(APPEND text "beside|${entry}\n")
  endforeach()
  string(REPLACE ";" "," roots "${SKEIN_INCLUDE_ROOT_NAMES}")
  string(APPEND text "roots|${roots}\n")
  foreach(entry IN LISTS SKEIN_LIBRARY_HEADERS)
    string(APPEND text "headers|${entry}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${manifest} CONTENT "${text}")

  file(GLOB_RECURSE checked CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
    lib/*.cpp lib/*.h lib/*.inc app/*.cpp app/*.h tools/*.cpp tools/*.h tests/*.cpp tests/*.h bench/*.cpp bench/*.h
    fuzz/*.cpp fuzz/*.h)
  list(FILTER checked EXCLUDE REGEX "node_modules")
  set(list_file ${PROJECT_BINARY_DIR}/layers-files.txt)
  string(REPLACE ";" "\n" files_text "${checked}")
  file(CONFIGURE OUTPUT ${list_file} CONTENT "${files_text}\n")
  list(TRANSFORM checked PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE checked_paths)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/layers.checked
    COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DMANIFEST=${manifest}
            -DFILES=${list_file} -DSTAMP=${PROJECT_BINARY_DIR}/layers.checked
            -P ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
    DEPENDS ${checked_paths} ${manifest} ${list_file} ${PROJECT_SOURCE_DIR}/cmake/check_layers.cmake
    COMMENT "Checking that every include keeps to its layer"
    VERBATIM)
endfunction()

add_custom_target(skein_layers ALL DEPENDS ${PROJECT_BINARY_DIR}/layers.checked)
