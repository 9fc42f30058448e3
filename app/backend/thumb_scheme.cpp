#include "backend/thumb_scheme.h"

#include <algorithm>
#include <mutex>

#include "common/sizes.h"
#include "platform/file.h"

namespace skein {

namespace {

// Sixteen hexadecimal digits (either case) and ".png", nothing else.
bool is_thumb_name(std::string_view name) {
  constexpr std::size_t digits = 16;
  if (name.size() != digits + 4 || !name.ends_with(".png")) return false;
  return std::all_of(name.begin(), name.begin() + digits, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

}  // namespace

SchemeReply serve_thumb(Shared& shared, std::string_view address) {
  auto slash = address.rfind('/');
  std::string_view name = slash == std::string_view::npos ? address : address.substr(slash + 1);
  if (!is_thumb_name(name)) return {};
  std::filesystem::path folder;
  {
    std::lock_guard hold(shared.state_lock);
    folder = shared.data_dir;
  }
  // The cache holds pictures of a few hundred pixels; anything past the cap isn't one of ours.
  constexpr std::uint64_t cap = 64 * kMiB;
  auto bytes = read_file_within(folder / "thumbs" / std::string(name), cap);
  if (!bytes) return {};
  SchemeReply hit;
  hit.status = 200;
  hit.headers = {{"Content-Type", "image/png"}, {"Cache-Control", "max-age=31536000, immutable"}};
  hit.body = std::move(bytes).value();
  return hit;
}

}  // namespace skein
