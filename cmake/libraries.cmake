# System libraries found through pkg-config; each later subsystem adds its own here.
pkg_check_modules(SKEIN_PKGS REQUIRED IMPORTED_TARGET
  cairo librsvg-2.0 spng libxml-2.0 pangocairo zlib simdjson nlohmann_json icu-uc icu-i18n)
set(SKEIN_CORE_LIBS PkgConfig::SKEIN_PKGS)
