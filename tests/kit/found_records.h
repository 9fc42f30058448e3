#pragma once
// Index records for tests and benchmarks: one with every field filled, and a generated index
// of the shape a real user's collection gives.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "scan/found.h"

namespace skein::test {

// A zipped design with every optional field set, texts that need escaping, non-ASCII names
// and floats that are not whole.
Found full_found();

// `count` loose designs under a home folder: realistic paths, cached pictures, summaries of
// eight threads; about one in ten is artwork and one in twenty a refused file. The same seed
// gives the same records.
std::vector<Found> generated_index(std::size_t count, std::uint64_t seed = 1);

}  // namespace skein::test
