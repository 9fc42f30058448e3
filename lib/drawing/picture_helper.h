#pragma once
// Pictures of untrusted files are drawn and decoded in a helper program of ours, one per
// thread that asks, so that a library's crash, endless loop or runaway allocation on one file
// costs that file's picture and never the program.

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/sizes.h"

namespace skein {

// The helper program, built and kept beside the program.
inline constexpr std::string_view kPictureHelperProgram = "skeinview-helper";
// What one picture may take, in the helper's processor time and its address space: past these
// the helper is ended and the picture fails. The 946 documents of the SVG test suite draw in
// under 3 seconds together. In a sanitizer's build the sanitizer holds the memory limit instead,
// given the same figure in its options (platform/helper_process.cpp).
inline constexpr std::chrono::milliseconds kPictureTimeLimit{5000};
inline constexpr std::uint64_t kPictureMemoryLimit = 640 * kMiB;

enum class PictureJob : std::uint8_t { Art = 1, Workfile = 2 };

// The answer of the calling thread's helper to the job, or why there is none, in the log's
// words ("the drawing took more than 5 seconds"). The pieces are sent one after another as the
// job's payload.
Result<std::vector<std::uint8_t>, std::string> run_picture_job(
    PictureJob job, std::initializer_list<std::span<const std::uint8_t>> payload,
    std::chrono::milliseconds time = kPictureTimeLimit);

// Whether the words of a failed job tell that the helper ended on it (it crashed or stopped by
// itself), rather than that it was ended for passing its limits or never started.
bool helper_ended(std::string_view failure);

// Starts the calling thread's helper ahead of its first job, so that its start overlaps the
// work before that job.
void start_picture_helper();

// Appends and reads the fields of a job's payload.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v);
void put_f64(std::vector<std::uint8_t>& out, double v);
bool take_u32(std::span<const std::uint8_t>& in, std::uint32_t& v);
bool take_f64(std::span<const std::uint8_t>& in, double& v);

}  // namespace skein
