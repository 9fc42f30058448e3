# The program: the GTK/WebKitGTK shell, the page built into it and the window icon. Only
# skeinview links the shell; tests reach the toolkit-free parts through skein_app and skein_page.

option(SKEIN_AUTOMATION "Let end-to-end tests drive the program: --automation and a file-configured desktop" OFF)

pkg_check_modules(SKEIN_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
pkg_check_modules(SKEIN_CRYPTO REQUIRED IMPORTED_TARGET libcrypto)
find_program(SKEIN_RSVG_CONVERT rsvg-convert REQUIRED)

add_executable(pack_files ${PROJECT_SOURCE_DIR}/app/pack/pack_files.cpp)
target_compile_options(pack_files PRIVATE ${SKEIN_WARNINGS})
target_link_libraries(pack_files PRIVATE PkgConfig::SKEIN_BROTLI PkgConfig::SKEIN_CRYPTO)

set(skein_generated ${PROJECT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${skein_generated}/icons)

# The page as it is served, keyed by its path there: gathered by ui/page.cmake when the page
# has one (SKEIN_PAGE_ROOT, SKEIN_PAGE_FILES), otherwise every file of ui/ as it is.
if(NOT DEFINED SKEIN_PAGE_FILES)
  set(SKEIN_PAGE_ROOT ${PROJECT_SOURCE_DIR}/ui)
  file(GLOB_RECURSE SKEIN_PAGE_FILES CONFIGURE_DEPENDS RELATIVE ${SKEIN_PAGE_ROOT}
    ${SKEIN_PAGE_ROOT}/*)
  list(FILTER SKEIN_PAGE_FILES EXCLUDE REGEX "(^|/)\\.")
  list(SORT SKEIN_PAGE_FILES)
endif()
set(ui_files ${SKEIN_PAGE_FILES})
list(TRANSFORM ui_files PREPEND ${SKEIN_PAGE_ROOT}/ OUTPUT_VARIABLE ui_paths)
add_custom_command(
  OUTPUT ${skein_generated}/page_files_data.cpp
  COMMAND pack_files page ${skein_generated}/page_files_data.cpp ${SKEIN_PAGE_ROOT} ${ui_files}
  DEPENDS pack_files ${ui_paths}
  COMMENT "Packing the page's files"
  VERBATIM)
add_library(skein_page STATIC ${skein_generated}/page_files_data.cpp)
target_compile_options(skein_page PRIVATE ${SKEIN_WARNINGS})
target_link_libraries(skein_page PUBLIC skein_app)

set(icon_svg ${PROJECT_SOURCE_DIR}/app/src/main/shell/icon.svg)
set(icon_pngs)
set(icon_names)
foreach(size 16 24 32 48 64 128 256)
  set(png ${skein_generated}/icons/${size}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${SKEIN_RSVG_CONVERT} -w ${size} -h ${size} -f png -o ${png} ${icon_svg}
    DEPENDS ${icon_svg}
    VERBATIM)
  list(APPEND icon_pngs ${png})
  list(APPEND icon_names ${size}.png)
endforeach()
add_custom_command(
  OUTPUT ${skein_generated}/window_icons_data.cpp
  COMMAND pack_files icons ${skein_generated}/window_icons_data.cpp ${skein_generated}/icons ${icon_names}
  DEPENDS pack_files ${icon_pngs}
  COMMENT "Packing the window icon"
  VERBATIM)

file(GLOB shell_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/app/src/main/shell/*.cpp)
add_library(skein_shell STATIC ${shell_sources} ${skein_generated}/window_icons_data.cpp)
target_compile_options(skein_shell PRIVATE ${SKEIN_WARNINGS})
target_link_libraries(skein_shell PUBLIC skein_page skein_app PkgConfig::SKEIN_GTK)
if(SKEIN_AUTOMATION)
  target_compile_definitions(skein_shell PRIVATE SKEIN_AUTOMATION)
endif()

add_executable(skeinview ${PROJECT_SOURCE_DIR}/app/src/main.cpp)
target_compile_options(skeinview PRIVATE ${SKEIN_WARNINGS})
target_link_libraries(skeinview PRIVATE skein_shell)
