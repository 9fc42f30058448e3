// Scans whose workers meet the same libraries at once. Suites named *Threads also run under the
// thread sanitizer in scripts/test; each test there runs in a process of its own, so a library's
// first use is met by two workers at once, as at the program's start.

#include <gtest/gtest.h>

#include <mutex>

#include "backend/scan_steps.h"
#include "codec/png.h"
#include "kit/files.h"
#include "kit/images.h"
#include "scan/scan.h"

namespace skein {
namespace {

namespace fs = std::filesystem;

class Host final : public ScanHost {
 public:
  void send_event(std::string_view, std::string_view) override {}
  Installed install(std::vector<Found> r) override {
    std::lock_guard hold(lock);
    records = std::move(r);
    return {};
  }
  void abandon() override {}
  void scan_again() override {}

  std::mutex lock;
  std::vector<Found> records;
};

TEST(ScanThreads, TwoCompoundFilesAtOnce) {
  auto png = encode_png(test::test_rgb(6, 4), 6, 4, PngPixels::Rgb8);
  ASSERT_TRUE(png);
  const auto working = test::compound_file({{"TRUEVIEW_ICON", test::icon_stream(*png)}});
  test::ScratchDir place, data;
  place.write("a.emb", working);
  place.write("b.art", working);

  auto host = std::make_shared<Host>();
  run_scan(ScanRequest{std::make_shared<ScanPlaces>(std::vector<fs::path>{place.path()}),
                       data.path(), std::make_shared<ActivityLog>(), host, default_scan_steps()});

  ASSERT_EQ(host->records.size(), 2u);
  for (const Found& f : host->records) {
    EXPECT_EQ(f.kind, FoundKind::Listed) << f.path;
    EXPECT_TRUE(f.thumb) << f.path;
  }
}

}  // namespace
}  // namespace skein
