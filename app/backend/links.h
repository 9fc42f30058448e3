#pragma once
// The maker's web-site domain: a build setting that decides which addresses open_site opens.

#include <string_view>

namespace skein {

std::string_view site_domain();

}  // namespace skein
