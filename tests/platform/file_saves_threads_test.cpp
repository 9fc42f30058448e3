// Saves into one file from two threads at once: each is told it saved, and the file holds one
// picture whole, whether it is replaced or, having another name, rewritten in place.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/sizes.h"
#include "kit/bytes.h"
#include "kit/files.h"
#include "platform/file.h"

namespace skein {
namespace {

namespace fs = std::filesystem;

TEST(FileSavesThreads, TwoSavesIntoOneFileAtOnceLeaveOnePictureWhole) {
  test::ScratchDir dir;
  // Larger than both pictures, so a save that didn't cut the file to its new length would leave
  // old bytes at the end and match neither.
  const auto old = test::noise_bytes(1 * kMiB, 1);
  const std::vector<std::vector<std::uint8_t>> pictures = {test::noise_bytes(300 * kKiB, 2),
                                                           test::noise_bytes(150 * kKiB, 3)};
  const fs::path file = dir.path() / "rose.png";
  for (bool other_name : {false, true}) {
    SCOPED_TRACE(other_name ? "with another name" : "with one name");
    for (int pair = 0; pair < 20; ++pair) {
      dir.write("rose.png", old);
      // The second hard link is what makes the save rewrite the file in place instead of replacing
      // it.
      if (other_name) fs::create_hard_link(file, dir.path() / "also rose.png");
      // A promise can be set only once, so each pair needs a new one.
      std::promise<void> go;
      std::shared_future<void> started = go.get_future().share();
      std::vector<std::future<std::string>> saves;
      for (const auto& picture : pictures)
        saves.push_back(std::async(std::launch::async, [&, started] {
          // Both threads wait here until the promise is set, so that neither save gets a head
          // start from being launched first.
          started.wait();
          auto written = write_into_file(file, picture);
          return written ? std::string("saved") : written.error().text();
        }));
      go.set_value();
      for (auto& save : saves)
        EXPECT_EQ(save.get(), "saved");
      const std::string now = test::read_text(file);
      // Either picture may win, since nothing orders the two saves; a mix of both fails.
      EXPECT_TRUE(now == std::string(pictures[0].begin(), pictures[0].end()) ||
                  now == std::string(pictures[1].begin(), pictures[1].end()))
          << "pair " << pair << ": " << now.size() << " bytes of neither";
      if (other_name) {
        // Both names must still lead to the same bytes, which a replaced file would break.
        EXPECT_EQ(test::read_text(dir.path() / "also rose.png"), now);
        // Removed so that the next pair can create the link again, which fails if the name exists.
        fs::remove(dir.path() / "also rose.png");
      }
    }
  }
}

}  // namespace
}  // namespace skein
