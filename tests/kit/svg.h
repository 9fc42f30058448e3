#pragma once
// Builds SVG artwork for tests: documents around a body, and their gzip-compressed bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace skein::test {

// <svg xmlns=… {root_attrs}>{body}</svg>, with the xlink namespace declared.
std::string svg_doc(std::string_view body,
                    std::string_view root_attrs = R"(width="100" height="100")");

std::vector<std::uint8_t> as_bytes(std::string_view text);

// Artwork within every limit of the artwork reader whose drawing takes the renderer minutes at a
// large side (a thousand turbulences of the most octaves the reader lets through): what a file
// our reader can't foresee costs.
std::string endless_artwork();

// The text as one gzip member.
std::vector<std::uint8_t> gzipped(std::string_view text);

}  // namespace skein::test
