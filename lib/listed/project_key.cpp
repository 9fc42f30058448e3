/*
 * Loads the project key from hexadecimal text and keeps it split in two. load_project_key reads
 * the key file under a size cap and passes its text to from_hex, which decodes the digits and
 * gives the bytes to from_bytes for splitting.
 */
#include "listed/project_key.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <random>

#include "common/sizes.h"
#include "common/text.h"
#include "platform/file.h"

namespace skein {

namespace {

// A key file holds 64 digits; anything much longer isn't one.
constexpr std::uint64_t kKeyFileCap = 4 * kKiB;

}  // namespace

std::optional<ProjectKey> ProjectKey::from_hex(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back()))
    text.remove_suffix(1);
  if (text.size() != kSize * 2) return std::nullopt;
  std::array<std::uint8_t, kSize> key;
  for (std::size_t i = 0; i < kSize; ++i) {
    int hi = hex_value(text[2 * i]);
    int lo = hex_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      wipe(key);
      return std::nullopt;
    }
    // Two digits make one byte, high half first: "a7" gives 10 << 4 | 7 = 167.
    key[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  ProjectKey out = from_bytes(key);
  wipe(key);
  return out;
}

ProjectKey ProjectKey::from_bytes(std::span<const std::uint8_t, kSize> key) {
  ProjectKey out;
  if (RAND_bytes(out.first_.data(), static_cast<int>(kSize)) != 1) {
    std::random_device random;
    for (auto& b : out.first_)
      b = static_cast<std::uint8_t>(random());
  }
  // XOR undoes itself: a key byte 0x5A with a random byte 0x3C stores 0x66, and with_key gets 0x5A
  // back from 0x66 ^ 0x3C.
  for (std::size_t i = 0; i < kSize; ++i)
    out.second_[i] = key[i] ^ out.first_[i];
  return out;
}

void ProjectKey::wipe(std::array<std::uint8_t, kSize>& key) {
  OPENSSL_cleanse(key.data(), key.size());
}

std::optional<ProjectKey> load_project_key(const std::filesystem::path& data_folder) {
  auto bytes = read_file_within(data_folder / kProjectKeyFile, kKeyFileCap);
  if (!bytes) return std::nullopt;
  std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto key = ProjectKey::from_hex(text);
  // `text` points into these bytes, so they can be wiped only after from_hex is done with them.
  OPENSSL_cleanse(bytes->data(), bytes->size());
  return key;
}

}  // namespace skein
