# The program: the page built into it, the window icon, the GTK/WebKitGTK shell and the program
# file. Only the program links the shell; tests reach the page through skein_page.

find_program(SKEIN_RSVG_CONVERT rsvg-convert REQUIRED)

add_executable(pack_files ${PROJECT_SOURCE_DIR}/app/pack/pack_files.cpp)
target_compile_options(pack_files PRIVATE ${SKEIN_WARNINGS})
target_link_libraries(pack_files PRIVATE skein::brotli skein::crypto)

file(MAKE_DIRECTORY ${SKEIN_GENERATED}/icons)

# The page as it is served, keyed by its path there (gathered by ui/page.cmake).
set(ui_files ${SKEIN_PAGE_FILES})
list(TRANSFORM ui_files PREPEND ${SKEIN_PAGE_ROOT}/ OUTPUT_VARIABLE ui_paths)
add_custom_command(
  OUTPUT ${SKEIN_GENERATED}/page_files_data.cpp
  COMMAND pack_files page ${SKEIN_GENERATED}/page_files_data.cpp ${SKEIN_PAGE_ROOT} ${ui_files}
  DEPENDS pack_files ${ui_paths}
  COMMENT "Packing the page's files"
  VERBATIM)
add_library(skein_page STATIC ${SKEIN_GENERATED}/page_files_data.cpp)
target_compile_options(skein_page PRIVATE ${SKEIN_WARNINGS})
target_link_libraries(skein_page PUBLIC skein_backend)

set(icon_svg ${PROJECT_SOURCE_DIR}/app/shell/icon.svg)
set(icon_pngs)
set(icon_names)
foreach(size 16 24 32 48 64 128 256)
  set(png ${SKEIN_GENERATED}/icons/${size}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${SKEIN_RSVG_CONVERT} -w ${size} -h ${size} -f png -o ${png} ${icon_svg}
    DEPENDS ${icon_svg}
    VERBATIM)
  list(APPEND icon_pngs ${png})
  list(APPEND icon_names ${size}.png)
endforeach()
add_custom_command(
  OUTPUT ${SKEIN_GENERATED}/window_icons_data.cpp
  COMMAND pack_files icons ${SKEIN_GENERATED}/window_icons_data.cpp ${SKEIN_GENERATED}/icons ${icon_names}
  DEPENDS pack_files ${icon_pngs}
  COMMENT "Packing the window icon"
  VERBATIM)

skein_module(skein_shell app/shell DEPS skein_backend LIBS gtk webkit glib
  SOURCES ${SKEIN_GENERATED}/window_icons_data.cpp)
target_link_libraries(skein_shell PRIVATE skein_page)
skein_module(skeinview app/program PROGRAM DEPS skein_shell)

# The program the end-to-end tests drive differs from the program only in its shell: with
# --automation it hands its window to WebKitWebDriver, and its dialogs and opener are fakes
# configured from outside. Built only when asked for, from the same tree as the program.
get_target_property(shell_sources skein_shell SOURCES)
add_library(skein_shell_automation STATIC EXCLUDE_FROM_ALL ${shell_sources})
target_compile_options(skein_shell_automation PRIVATE ${SKEIN_WARNINGS})
target_compile_definitions(skein_shell_automation PRIVATE SKEIN_AUTOMATION)
target_link_libraries(skein_shell_automation PUBLIC skein_backend
  PRIVATE skein_page skein::gtk skein::webkit skein::glib)
add_dependencies(skein_shell_automation skein_layers)
get_target_property(program_sources skeinview SOURCES)
add_executable(skeinview-automation EXCLUDE_FROM_ALL ${program_sources})
target_compile_options(skeinview-automation PRIVATE ${SKEIN_WARNINGS})
target_link_libraries(skeinview-automation PRIVATE skein_shell_automation)
# Both draw through the picture helper, which lives beside them.
add_dependencies(skeinview skeinview-helper)
add_dependencies(skeinview-automation skeinview-helper)
