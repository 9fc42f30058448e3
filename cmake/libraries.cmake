# The system libraries, one target each (skein::<name>), and the headers each one owns. A module
# names the libraries it uses in its LIBS (cmake/modules.cmake); the layer check refuses a source
# that includes a library's header when its module doesn't name that library.

find_package(fmt REQUIRED)

# name, pkg-config modules (joined by ","), the headers it owns (joined by ","; a name ending
# in "/" owns that folder of headers)
set(SKEIN_SYSTEM_LIBRARIES
  "cairo|cairo|cairo.h,cairo-ft.h"
  "rsvg|librsvg-2.0|librsvg/"
  "glib|glib-2.0,gobject-2.0,gio-2.0|glib.h,glib/,glib-object.h,gio/"
  "spng|spng|spng.h"
  "xml|libxml-2.0|libxml/"
  "pango|pangocairo,pangoft2|pango/"
  "fontconfig|fontconfig|fontconfig/"
  "zlib|zlib|zlib.h"
  "crypto|libcrypto|openssl/"
  "gsf|libgsf-1|gsf/"
  "jpeg|libjpeg|jpeglib.h"
  "webp|libwebp|webp/"
  "simdjson|simdjson|simdjson.h"
  "nlohmann|nlohmann_json|nlohmann/"
  "icu|icu-uc,icu-i18n|unicode/"
  "brotli|libbrotlienc,libbrotlidec|brotli/"
  "gtk|gtk+-3.0|gtk/,gdk/"
  "webkit|webkit2gtk-4.1|webkit2/,jsc/")

set(SKEIN_LIBRARY_HEADERS "fmt|fmt/" "gif|gif_lib.h"
  # The operating system's own interfaces, which only platform/ may use.
  "posix|unistd.h,fcntl.h,sys/,dirent.h,poll.h,arpa/,netinet/,spawn.h,signal.h,malloc.h")

foreach(entry IN LISTS SKEIN_SYSTEM_LIBRARIES)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 modules)
  list(GET fields 2 headers)
  string(REPLACE "," ";" modules "${modules}")
  pkg_check_modules(SKEIN_LIB_${name} REQUIRED IMPORTED_TARGET GLOBAL ${modules})
  add_library(skein::${name} ALIAS PkgConfig::SKEIN_LIB_${name})
  list(APPEND SKEIN_LIBRARY_HEADERS "${name}|${headers}")
endforeach()

add_library(skein::fmt ALIAS fmt::fmt)

# giflib ships no pkg-config file on every Debian release, so it is found by hand.
find_path(GIF_INCLUDE_DIR gif_lib.h REQUIRED)
find_library(GIF_LIBRARY NAMES gif REQUIRED)
add_library(skein_giflib INTERFACE)
target_include_directories(skein_giflib SYSTEM INTERFACE ${GIF_INCLUDE_DIR})
target_link_libraries(skein_giflib INTERFACE ${GIF_LIBRARY})
add_library(skein::gif ALIAS skein_giflib)

# The operating system needs no linking; the name only lets platform/ declare what it uses.
add_library(skein_posix INTERFACE)
add_library(skein::posix ALIAS skein_posix)
