/*
 * Each call first goes through setting, which keeps nothing between calls; the pickers return its
 * result as it is, while open_uri and show_item take it as the log file and pass it to append, the
 * one step under the lock.
 */
#include "backend/file_desktop.h"

#include <fstream>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

namespace skein {

namespace fs = std::filesystem;

namespace {

class FileDesktop final : public Desktop {
 public:
  explicit FileDesktop(fs::path config) : config_(std::move(config)) {}

  std::optional<fs::path> pick_folder() override { return setting("folder"); }

  std::optional<fs::path> pick_save_path(const SaveDialog&) override {
    return setting("save_path");
  }

  Result<void> open_uri(const std::string& uri) override {
    return append(setting("opened").value_or(config_.parent_path() / "opened.txt"), uri);
  }

  Result<void> show_item(const fs::path& file) override {
    return append(setting("shown").value_or(config_.parent_path() / "shown.txt"), file.native());
  }

 private:
  std::optional<fs::path> setting(const char* key) {
    std::ifstream in(config_, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    auto json = nlohmann::json::parse(text.str(), nullptr, false);
    // Text that isn't JSON parses to a discarded value instead of throwing, so is_object must be
    // tested before the key is looked up.
    if (!json.is_object() || !json.contains(key) || !json[key].is_string()) return std::nullopt;
    return fs::path(json[key].get<std::string>());
  }

  Result<void> append(const fs::path& file, const std::string& line) {
    // Calls may come from several task threads; holding the lock until the flush keeps their lines
    // from mixing.
    std::lock_guard hold(lock_);
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << line << '\n';
    // Flushed before the test, because a failed write may only show once the buffer is written
    // out.
    out.flush();
    if (!out) return fail("the test desktop couldn't write " + file.string());
    return {};
  }

  fs::path config_;
  std::mutex lock_;
};

}  // namespace

std::shared_ptr<Desktop> make_file_desktop(fs::path config) {
  return std::make_shared<FileDesktop>(std::move(config));
}

}  // namespace skein
