/*
 * Gives constant answers and holds no state: both pickers return none at once, which the interface
 * defines as a cancelled dialog, while opening and showing return a failure.
 */
#include "backend/desktop.h"

namespace skein {

namespace {

class AbsentDesktop final : public Desktop {
 public:
  std::optional<std::filesystem::path> pick_folder() override { return std::nullopt; }
  std::optional<std::filesystem::path> pick_save_path(const SaveDialog&) override {
    return std::nullopt;
  }
  Result<void> open_uri(const std::string&) override { return fail(kNothingOpens); }
  Result<void> show_item(const std::filesystem::path&) override { return fail(kNothingOpens); }

 private:
  // One text for both failures, since neither an address nor a file can be opened.
  static constexpr const char* kNothingOpens = "there is no desktop to open it with";
};

}  // namespace

std::shared_ptr<Desktop> make_absent_desktop() {
  return std::make_shared<AbsentDesktop>();
}

}  // namespace skein
