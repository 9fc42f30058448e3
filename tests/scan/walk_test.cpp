/*
 * Builds small folder trees on disk, walks them and checks which files become jobs, in what order,
 * and what is logged on the way. The fixture gives each test its own scratch folder and log; touch
 * fills the folder, walk runs walk_places over the given places and relative makes the result
 * comparable. Order is checked just where the walk promises one, between places and within a
 * subtree, since the file system's own order varies.
 */
#include "scan/walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kit/files.h"

namespace skein {
namespace {

namespace fs = std::filesystem;

struct WalkPlaces : ::testing::Test {
  test::ScratchDir dir;
  ActivityLog log;

  // The files are empty, because the walk chooses by name and kind and not by content. The name
  // goes through native() so that bytes that are not UTF-8 reach the disk unchanged.
  fs::path touch(const fs::path& relative) {
    return dir.write(relative.native(), std::span<const std::uint8_t>());
  }
  // The job list as paths relative to the scratch folder, sorted: the file system's own
  // order is not fixed.
  std::vector<std::string> relative(const std::vector<fs::path>& jobs) {
    std::vector<std::string> out;
    for (const auto& j : jobs)
      out.push_back(j.lexically_relative(dir.path()).native());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Joins the lists of the places in place order, which lets a test tell by position which place a
  // job came from.
  std::vector<fs::path> walk(std::vector<fs::path> places) {
    std::vector<fs::path> jobs;
    for (JobList& list : walk_places(ScanPlaces(std::move(places)), log))
      jobs.insert(jobs.end(), list.begin(), list.end());
    return jobs;
  }
};

using Names = std::vector<std::string>;

TEST_F(WalkPlaces, KeepsDesignsArtworkZipsAndListedFilesAndLogsTheCount) {
  for (const char* name : {"p/a.PES", "p/b.svg", "p/c.ZiP", "p/d.txt", "p/._e.pes", "p/f.Emb",
                           "p/g.jef+", "p/.pes", "p/h.", "p/noext", "p/i.GCODE", "p/j.SVGZ"})
    touch(name);
  fs::path place = dir.path() / "p";
  auto jobs = walk({place});
  // Extensions match in either case. Left out are the unlisted .txt and .SVGZ, the "._" side file,
  // and the names without an extension: "noext", "h." with nothing after its dot, and ".pes",
  // whose dot only starts the name.
  EXPECT_EQ(relative(jobs),
            (Names{"p/a.PES", "p/b.svg", "p/c.ZiP", "p/f.Emb", "p/g.jef+", "p/i.GCODE"}));
  for (const auto& j : jobs)
    EXPECT_EQ(j.parent_path(), place);

  auto events = activity_events(log);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].category, ActivityCategory::Scan);
  EXPECT_EQ(events[0].level, ActivityLevel::Info);
  EXPECT_EQ(events[0].detail, "looking through " + place.string());
  EXPECT_EQ(events[0].user, "Looking for designs in " + place.string());
  EXPECT_EQ(events[1].level, ActivityLevel::Info);
  EXPECT_EQ(events[1].detail, "6 design files in " + place.string());
  EXPECT_EQ(events[1].user, "Found 6 designs in " + place.string());
}

TEST_F(WalkPlaces, APlaceToldToStopIsWalkedNoFurtherAndLogsNoCount) {
  for (int folder = 0; folder < 4; ++folder)
    for (int file = 0; file < 5; ++file)
      touch(fmt::format("p/{}/{}.pes", folder, file));
  const fs::path place = dir.path() / "p";
  // Stop says so from its nth question on; the walk asks once per entry it comes to.
  for (int yes_from : {1, 8, 1000}) {
    // A log for each round, so the events of one round don't add to the count of the next.
    ActivityLog own;
    int asked = 0;
    auto jobs = walk_place(place, own, [&] { return ++asked >= yes_from; });
    // The tree has 4 folders and 20 files, so at one question per entry the walk ends long before
    // the 1000th and is complete.
    if (yes_from == 1000) {
      EXPECT_EQ(jobs.size(), 20u);
      EXPECT_EQ(activity_events(own).size(), 2u);
      continue;
    }
    EXPECT_EQ(asked, yes_from) << "asked again after it said to stop";
    // The entry at which stop says yes is not listed: with 8, at most seven entries came before
    // it, and at least one of those was a folder.
    EXPECT_LT(jobs.size(), static_cast<std::size_t>(yes_from));
    auto events = activity_events(own);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].detail, "looking through " + place.string());
  }
}

TEST_F(WalkPlaces, SkipsSystemToolAndDotFoldersBelowThePlace) {
  for (const char* folder : {"Windows", "node_modules", "$RECYCLE.BIN", "$Recycle.Bin", ".git",
                             "__MACOSX", "System Volume Information", "windows", "$recycle.bin",
                             "deep/.hidden", "deep/Windows", "deep/ok"})
    touch(fs::path("p") / folder / "x.pes");
  auto jobs = walk({dir.path() / "p"});
  // The skipped names match by exact case and at any depth: "Windows" goes, also under deep, while
  // "windows" and "$recycle.bin" stay. The tree holds names that differ only in case, so the test
  // needs a file system that tells them apart.
  EXPECT_EQ(relative(jobs), (Names{"p/$recycle.bin/x.pes", "p/deep/ok/x.pes", "p/windows/x.pes"}));
}

TEST_F(WalkPlaces, APlaceIsWalkedWhateverItsName) {
  touch(".hidden/a.dst");
  touch("Windows/b.dst");
  auto jobs = walk({dir.path() / ".hidden", dir.path() / "Windows"});
  EXPECT_EQ(relative(jobs), (Names{".hidden/a.dst", "Windows/b.dst"}));
}

TEST_F(WalkPlaces, APlaceThatNamesAFileYieldsIt) {
  fs::path file = touch("one.dst");
  EXPECT_EQ(walk({file}), std::vector<fs::path>{file});
  EXPECT_TRUE(walk({touch("notes.txt")}).empty());
}

TEST_F(WalkPlaces, LinksAreNeitherEnteredNorListed) {
  touch("real/a.pes");
  fs::create_directory(dir.path() / "p");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "p" / "linked");
  fs::create_symlink(dir.path() / "real" / "a.pes", dir.path() / "p" / "b.pes");
  EXPECT_TRUE(walk({dir.path() / "p"}).empty());
  // A place that is itself a link is followed.
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "via");
  // The job keeps the path through the link, "via/a.pes", and is not resolved to the folder under
  // real.
  EXPECT_EQ(walk({dir.path() / "via"}), std::vector<fs::path>{dir.path() / "via" / "a.pes"});
}

TEST_F(WalkPlaces, NestedPlacesListTheirFilesTwiceInPlaceOrder) {
  touch("outer/inner/a.pes");
  touch("outer/b.pes");
  auto jobs = walk({dir.path() / "outer" / "inner", dir.path() / "outer"});
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[0], dir.path() / "outer" / "inner" / "a.pes");
  // The order inside outer is not fixed, so these two are sorted. a.pes is listed again although
  // the first place has already given it.
  EXPECT_EQ(relative({jobs[1], jobs[2]}), (Names{"outer/b.pes", "outer/inner/a.pes"}));
}

TEST_F(WalkPlaces, AFolderComesBeforeItsContents) {
  touch("p/a/x.pes");
  touch("p/a/b/y.pes");
  touch("p/c/z.pes");
  auto jobs = walk({dir.path() / "p"});
  // Gives a job's position in the list. A walk level by level could give a/x, c/z, a/b/y, which
  // puts the two files under a at a distance of 2; depth first they are neighbours whether a or c
  // comes first.
  auto at = [&](const char* rel) {
    return std::find(jobs.begin(), jobs.end(), dir.path() / rel) - jobs.begin();
  };
  ASSERT_EQ(jobs.size(), 3u);
  // Depth first: everything under a comes together, never split by c's contents.
  EXPECT_EQ(std::abs(at("p/a/x.pes") - at("p/a/b/y.pes")), 1);
}

TEST_F(WalkPlaces, AMissingPlaceIsSkippedAndCountedZero) {
  touch("good/a.pes");
  fs::path missing = dir.path() / "missing";
  auto jobs = walk({missing, dir.path() / "good"});
  EXPECT_EQ(jobs, std::vector<fs::path>{dir.path() / "good" / "a.pes"});
  auto events = activity_events(log);
  // Three events for the missing place (start, skip, count of zero) and two for the good one. The
  // skip is for the log alone and has no user text.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].detail, "looking through " + missing.string());
  EXPECT_EQ(events[1].level, ActivityLevel::Debug);
  EXPECT_EQ(events[1].detail,
            "skipped: " + missing.string() + ": No such file or directory (os error 2)");
  EXPECT_EQ(events[1].user, std::nullopt);
  EXPECT_EQ(events[2].detail, "0 design files in " + missing.string());
  EXPECT_EQ(events[2].user, "Found 0 designs in " + missing.string());
  EXPECT_EQ(events[4].detail, "1 design files in " + (dir.path() / "good").string());
}

TEST_F(WalkPlaces, AnUnreadableFolderIsLoggedAndTheRestWalked) {
  touch("p/locked/a.pes");
  touch("p/open/b.pes");
  fs::path locked = dir.path() / "p" / "locked";
  // The walk below runs as another user, who must be able to list and cross the folders above the
  // locked one. That user is needed because root reads a folder whatever its permission bits say.
  for (const fs::path& folder : {dir.path(), dir.path() / "p", dir.path() / "p" / "open"})
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(locked, fs::perms::none);
  // What the walk found and what it logged, one line each.
  std::string seen = test::as_unprivileged_user([&] {
    std::string lines;
    for (const std::string& name : relative(walk({dir.path() / "p"})))
      lines += name + "\n";
    for (const auto& event : activity_events(log))
      lines += event.detail + "\n";
    return lines;
  });
  // Given back before the check, so that the folder can be listed and emptied again whatever the
  // outcome.
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_EQ(seen, "p/open/b.pes\nlooking through " + (dir.path() / "p").string() + "\nskipped: " +
                      locked.string() + ": Permission denied (os error 13)\n1 design files in " +
                      (dir.path() / "p").string() + "\n");
}

TEST_F(WalkPlaces, NamesThatAreNotUtf8AreKept) {
  std::string latin1_folder = "caf\xe9";
  touch(fs::path("p") / latin1_folder / "r\xf6se.pes");
  // A folder name that isn't text is never tested against the skipped names, even one that
  // begins with a dot.
  touch(fs::path("p") / ".\xff" / "a.dst");
  // Not text: the extension doesn't count as a design extension, and a name starting with
  // "._" that isn't valid text isn't taken for a side file.
  touch(fs::path("p") / "b.p\xe9s");
  touch(fs::path("p") / "._\xff.pes");
  auto jobs = walk({dir.path() / "p"});
  // std::string compares its characters as unsigned bytes, so "_" sorts before \xff and ".\xff"
  // comes second.
  EXPECT_EQ(relative(jobs), (Names{"p/._\xff.pes", "p/.\xff/a.dst", "p/caf\xe9/r\xf6se.pes"}));
}

TEST_F(WalkPlaces, NoPlacesLogNothing) {
  EXPECT_TRUE(walk({}).empty());
  EXPECT_EQ(activity_size(log), 0u);
}

}  // namespace
}  // namespace skein
