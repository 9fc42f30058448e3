#pragma once
// The engine's single entry for machine embroidery files: one routing table by extension.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/src/common/result.h"
#include "engine/src/machfile/pattern.h"

namespace skein {

// `extension` is compared byte for byte; callers pass it lower-cased, without the dot.
Result<StitchPattern> read_machine_file(std::span<const std::uint8_t> bytes,
                                        std::string_view extension);

}  // namespace skein
