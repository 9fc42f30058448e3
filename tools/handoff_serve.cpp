// Hands files over as the program does and keeps the hand-off server listening, for load tests
// of the server on this computer. Prints "PORT CODE ORIGIN" once it listens.
//   handoff_serve [--seconds N] FILE...
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "backend/commands.h"

namespace {

using namespace skein;

// Records the address instead of opening a browser.
class PrintingDesktop final : public Desktop {
 public:
  std::optional<std::filesystem::path> pick_folder() override { return std::nullopt; }
  std::optional<std::filesystem::path> pick_save_path(const SaveDialog&) override {
    return std::nullopt;
  }
  Result<void> open_uri(const std::string& uri) override {
    address = uri;
    return {};
  }
  Result<void> show_item(const std::filesystem::path&) override { return {}; }
  std::string address;
};

}  // namespace

int main(int argc, char** argv) {
  int seconds = 30;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc)
      seconds = std::stoi(argv[++i]);
    else
      files.push_back(arg);
  }
  if (files.empty()) {
    fmt::print(stderr, "usage: handoff_serve [--seconds N] FILE...\n");
    return 2;
  }

  auto shared = std::make_shared<Shared>();
  shared->log = std::make_shared<ActivityLog>();
  shared->network_log = make_network_log(shared->log);
  std::vector<Found> records;
  for (const std::string& f : files) {
    Found record = new_found(f, skein::FoundKind::Design, "dst", 0, 0);
    record.summary = Summary{};
    records.push_back(record);
  }
  shared->found = std::make_shared<const std::vector<Found>>(std::move(records));
  auto desktop = std::make_shared<PrintingDesktop>();
  AppHandle app = make_app_handle(shared, {}, desktop);

  auto opened = open_in_corvane(app, files, false);
  if (!opened) {
    fmt::print(stderr, "{}\n", opened.error());
    return 1;
  }
  std::string_view address = desktop->address;
  auto at = address.find("?open=") + 6;
  auto dash = address.find('-', at);
  fmt::print("{} {} {}\n", address.substr(at, dash - at), address.substr(dash + 1, 32),
             shared->handoff->settings.web_app_origin);
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  return 0;
}
