#pragma once
// How a request and an answer travel between a program and its helper: a request is its
// length (8 bytes, the machine's order: both ends are the same program's build) and its bytes;
// an answer is a status byte, then its length and its bytes.

#include <cstdint>

namespace skein {

enum class AnswerStatus : std::uint8_t { Answered = 0, OutOfMemory = 1 };

inline constexpr std::size_t kFrameLengthBytes = 8;

}  // namespace skein
