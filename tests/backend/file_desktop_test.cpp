/*
 * Checks a desktop that takes its picks from a JSON file and writes opened addresses and shown
 * paths to text files. Each test keeps one desktop and rewrites the JSON between calls, so an
 * answer kept from an earlier read would show.
 */
#include "backend/file_desktop.h"

#include <gtest/gtest.h>

#include <fstream>

#include "kit/files.h"

namespace skein {
namespace {

namespace fs = std::filesystem;

TEST(FileDesktop, AnswersFromItsFileReadAnewEachTime) {
  test::ScratchDir scratch;
  fs::path config = scratch.path() / "fake-desktop.json";
  auto desktop = make_file_desktop(config);
  EXPECT_EQ(desktop->pick_folder(), std::nullopt) << "no file: cancelled";

  test::write_text(config, R"({"folder": "/designs", "save_path": "/out/a.png"})");
  EXPECT_EQ(desktop->pick_folder(), fs::path("/designs"));
  EXPECT_EQ(desktop->pick_save_path({}), fs::path("/out/a.png"));

  // A value of the wrong type, a missing key and text that isn't JSON each count as cancelled.
  test::write_text(config, R"({"save_path": 3})");
  EXPECT_EQ(desktop->pick_folder(), std::nullopt);
  EXPECT_EQ(desktop->pick_save_path({}), std::nullopt);
  test::write_text(config, "not json");
  EXPECT_EQ(desktop->pick_folder(), std::nullopt);
}

TEST(FileDesktop, OpenedAddressesAndShownPathsAreAppendedLineByLine) {
  test::ScratchDir scratch;
  fs::path config = scratch.path() / "fake-desktop.json";
  auto desktop = make_file_desktop(config);
  // With no config file yet, both logs go into the folder the config would be in.
  ASSERT_TRUE(desktop->open_uri("https://example.com/a"));
  ASSERT_TRUE(desktop->open_uri("mailto:someone@example.com"));
  ASSERT_TRUE(desktop->show_item("/designs/rose.pes"));
  EXPECT_EQ(test::read_text(scratch.path() / "opened.txt"),
            "https://example.com/a\nmailto:someone@example.com\n");
  EXPECT_EQ(test::read_text(scratch.path() / "shown.txt"), "/designs/rose.pes\n");

  fs::path elsewhere = scratch.path() / "log.txt";
  test::write_text(config, R"({"opened": ")" + elsewhere.string() + "\"}");
  ASSERT_TRUE(desktop->open_uri("https://example.com/b"));
  EXPECT_EQ(test::read_text(elsewhere), "https://example.com/b\n");

  // The folder is missing, so the line can't be written and the call reports false.
  test::write_text(config, R"({"shown": "/no/such/folder/shown.txt"})");
  EXPECT_FALSE(desktop->show_item("/designs/rose.pes"));
}

}  // namespace
}  // namespace skein
