#pragma once
// Reads test artwork's facts in the tests' own terms.

#include <string>
#include <string_view>

#include "drawing/art.h"

namespace skein::test {

// The document's artwork facts, or its refusal.
Result<ArtFacts, ReadError> read_art(std::string_view doc);

// The document's artwork facts; a refusal fails the test and gives empty facts.
ArtFacts art_facts(std::string_view doc);

// Facts that stand for artwork of that document and size in px, as drawing takes them, without
// reading it.
ArtFacts art_of(std::string svg, double width_px, double height_px);

}  // namespace skein::test
