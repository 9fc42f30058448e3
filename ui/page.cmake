# The page as the program serves it, gathered in one folder of the build: its text files as they
# are in ui/ with the site domain of the build written in (SKEIN_SITE_DOMAIN is their one source),
# and its pictures drawn from their SVG sources (ui/notes/*.svg) at the sizes the page shows them.
# The embedding step packs SKEIN_PAGE_FILES from SKEIN_PAGE_ROOT once the target
# skein_page_files is built.

find_program(SKEIN_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(SKEIN_CWEBP cwebp REQUIRED)

set(SKEIN_PAGE_ROOT ${CMAKE_BINARY_DIR}/page)
set(_page_src ${CMAKE_CURRENT_LIST_DIR})
# Every script module of the page, so that a new one is packed and digested with the rest.
file(GLOB _page_scripts CONFIGURE_DEPENDS RELATIVE ${_page_src} ${_page_src}/*.js)
list(SORT _page_scripts)
set(SKEIN_PAGE_FILES index.html style.css ${_page_scripts})
set(_page_outputs)

foreach(file IN LISTS SKEIN_PAGE_FILES)
  add_custom_command(
    OUTPUT ${SKEIN_PAGE_ROOT}/${file}
    COMMAND ${CMAKE_COMMAND} -DIN=${_page_src}/${file} -DOUT=${SKEIN_PAGE_ROOT}/${file}
            -DDOMAIN=${SKEIN_SITE_DOMAIN} -P ${_page_src}/page_file.cmake
    DEPENDS ${_page_src}/${file} ${_page_src}/page_file.cmake
    VERBATIM)
  list(APPEND _page_outputs ${SKEIN_PAGE_ROOT}/${file})
endforeach()

# name, width, height
set(_page_webp artwork 339 226 lettering 427 320 usb 480 258 patches 448 320 online 320 320)
while(_page_webp)
  list(POP_FRONT _page_webp name width height)
  set(out ${SKEIN_PAGE_ROOT}/notes/${name}.webp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SKEIN_PAGE_ROOT}/notes
    COMMAND ${SKEIN_RSVG_CONVERT} -w ${width} -h ${height} -b white
            -o ${CMAKE_CURRENT_BINARY_DIR}/page-${name}.png ${_page_src}/notes/${name}.svg
    COMMAND ${SKEIN_CWEBP} -quiet -q 82 ${CMAKE_CURRENT_BINARY_DIR}/page-${name}.png -o ${out}
    DEPENDS ${_page_src}/notes/${name}.svg
    VERBATIM)
  list(APPEND _page_outputs ${out})
  list(APPEND SKEIN_PAGE_FILES notes/${name}.webp)
endwhile()

add_custom_command(
  OUTPUT ${SKEIN_PAGE_ROOT}/notes/brand.png
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SKEIN_PAGE_ROOT}/notes
  COMMAND ${SKEIN_RSVG_CONVERT} -w 512 -h 512 -o ${SKEIN_PAGE_ROOT}/notes/brand.png
          ${_page_src}/notes/brand.svg
  DEPENDS ${_page_src}/notes/brand.svg
  VERBATIM)
list(APPEND _page_outputs ${SKEIN_PAGE_ROOT}/notes/brand.png)
list(APPEND SKEIN_PAGE_FILES notes/brand.png)

add_custom_target(skein_page_files DEPENDS ${_page_outputs})
