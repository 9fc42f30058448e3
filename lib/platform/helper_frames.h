#pragma once
// How a request and an answer travel between a program and its helper: a request is its
// length (8 bytes, the machine's order: both ends are the same program's build) and its bytes;
// an answer is a status byte, then its length and its bytes.

#include <cstdint>

// A build with a sanitizer, in which the helper's memory is bounded by the sanitizer rather
// than by a limit on its address space.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SKEIN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SKEIN_SANITIZED 1
#endif
#endif

namespace skein {

enum class AnswerStatus : std::uint8_t { Answered = 0, OutOfMemory = 1 };

inline constexpr std::size_t kFrameLengthBytes = 8;

}  // namespace skein
