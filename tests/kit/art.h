#pragma once
// Reads test artwork's facts in the tests' own terms.

#include <string_view>

#include "src/art.h"

namespace skein::test {

// The document's artwork facts, or its refusal.
Result<ArtFacts, ReadError> read_art(std::string_view doc);

// The document's artwork facts; a refusal fails the test and gives empty facts.
ArtFacts art_facts(std::string_view doc);

}  // namespace skein::test
