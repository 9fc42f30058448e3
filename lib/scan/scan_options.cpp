/*
 * Fills a scan's options from the data folder and polls its removal flag.
 */
#include "scan/scan_options.h"

#include "scan/data_folder.h"

namespace skein {

ScanOptions scan_options(const std::filesystem::path& data_folder) {
  ScanOptions options;
  options.thumbs = pictures_folder(data_folder);
  options.project_key = load_project_key(data_folder);
  return options;
}

bool unwanted(const ScanOptions& options) {
  // A null flag counts as still wanted.
  return options.unwanted && options.unwanted->load(std::memory_order_relaxed);
}

}  // namespace skein
