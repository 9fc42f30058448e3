# System libraries found through pkg-config; each later subsystem adds its own here.
pkg_check_modules(SKEIN_PKGS REQUIRED IMPORTED_TARGET
  cairo librsvg-2.0 spng libxml-2.0 pangocairo pangoft2 fontconfig zlib
  libcrypto libgsf-1 libjpeg libwebp simdjson nlohmann_json icu-uc icu-i18n)

# giflib ships no pkg-config file on every Debian release, so it is found by hand.
find_path(GIF_INCLUDE_DIR gif_lib.h REQUIRED)
find_library(GIF_LIBRARY NAMES gif REQUIRED)
add_library(skein_giflib INTERFACE)
target_include_directories(skein_giflib SYSTEM INTERFACE ${GIF_INCLUDE_DIR})
target_link_libraries(skein_giflib INTERFACE ${GIF_LIBRARY})

set(SKEIN_CORE_LIBS PkgConfig::SKEIN_PKGS skein_giflib)
