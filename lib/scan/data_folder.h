#pragma once
// The names of what the scan and the back end keep in the data folder: the design index, the
// places and the picture cache. The folder's lock (backend/setup.h) and the web app's project
// key (listed/project_key.h) are named where they alone are used.

#include <filesystem>
#include <string_view>

namespace skein {

inline constexpr std::string_view kIndexFileName = "index.json";
inline constexpr std::string_view kPlacesFileName = "places.json";
inline constexpr std::string_view kPicturesFolderName = "thumbs";

inline std::filesystem::path index_file(const std::filesystem::path& data_folder) {
  return data_folder / std::filesystem::path(kIndexFileName);
}
inline std::filesystem::path places_file(const std::filesystem::path& data_folder) {
  return data_folder / std::filesystem::path(kPlacesFileName);
}
inline std::filesystem::path pictures_folder(const std::filesystem::path& data_folder) {
  return data_folder / std::filesystem::path(kPicturesFolderName);
}

}  // namespace skein
