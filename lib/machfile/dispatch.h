#pragma once
// The engine's single entry for machine embroidery files: one routing table by extension.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/result.h"
#include "pattern/pattern.h"
#include "readers/read_options.h"

namespace skein {

inline constexpr std::size_t kMachineExtensionCount = 41;

// Every extension the engine reads, lower-case without the dot, in a fixed order.
std::span<const std::string_view, kMachineExtensionCount> machine_extensions();

// Exact comparison with an extension already lower-cased (ASCII letters only).
bool is_machine_extension(std::string_view lowered);

// `extension` is compared byte for byte; callers pass it lower-cased, without the dot.
Result<StitchPattern> read_machine_file(std::span<const std::uint8_t> bytes,
                                        std::string_view extension,
                                        const ReadOptions& options = {});

}  // namespace skein
