#pragma once
// Reading stored index records from a JSON text in one pass, without an intermediate document.

#include <optional>
#include <string_view>
#include <vector>

#include <simdjson.h>

#include "engine/src/common/result.h"
#include "src/scan/found.h"

namespace skein {

// Each reader takes the value at the reader's position; `text` is the whole JSON text the
// value lies in, for the line and column of an error. An error names what failed, in which
// record type, and where.
Result<Found> read_found(simdjson::ondemand::value& value, std::string_view text);
// The same into a record the caller holds (the index's own list), without moving it.
Result<void> read_found_into(simdjson::ondemand::value& value, std::string_view text, Found& out);
Result<std::optional<Summary>> read_summary(simdjson::ondemand::value& value,
                                            std::string_view text);
Result<std::vector<Thread>> read_threads(simdjson::ondemand::value& value, std::string_view text);
Result<std::optional<Art>> read_art(simdjson::ondemand::value& value, std::string_view text);
Result<std::optional<Alphabet>> read_alphabet(simdjson::ondemand::value& value,
                                              std::string_view text);

}  // namespace skein
