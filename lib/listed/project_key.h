#pragma once
// The key that opens sealed projects, and where the user's installation keeps it.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace skein {

// The key that opens sealed projects. It is a setting of the user's installation, never a
// value in the program, and it is kept as two tables whose XOR is the key, combined only
// while a payload is being opened, so that memory never holds it whole at rest.
class ProjectKey {
 public:
  static constexpr std::size_t kSize = 32;
  // 64 hexadecimal digits, with white space allowed around them.
  static std::optional<ProjectKey> from_hex(std::string_view text);
  static ProjectKey from_bytes(std::span<const std::uint8_t, kSize> key);

  // Calls `use` with the combined key and wipes it afterwards.
  template <class F>
  auto with_key(F&& use) const {
    std::array<std::uint8_t, kSize> key;
    for (std::size_t i = 0; i < kSize; ++i)
      key[i] = first_[i] ^ second_[i];
    struct Wipe {
      std::array<std::uint8_t, kSize>& key;
      ~Wipe() { wipe(key); }
    } wipe_after{key};
    return use(std::span<const std::uint8_t, kSize>(key));
  }

 private:
  static void wipe(std::array<std::uint8_t, kSize>& key);
  std::array<std::uint8_t, kSize> first_{};
  std::array<std::uint8_t, kSize> second_{};
};

// The file holding the key in the data folder.
inline constexpr std::string_view kProjectKeyFile = "project-key";

// The key from the data folder's key file; none when the file is missing or not 64 hex digits.
std::optional<ProjectKey> load_project_key(const std::filesystem::path& data_folder);

}  // namespace skein
