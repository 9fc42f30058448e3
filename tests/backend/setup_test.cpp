/*
 * Checks what a start makes of its data folder, using real files under a scratch folder. The SetUp
 * tests write places.json or index.json, call set_up_shared with a command line, then look at the
 * shared state, the files and the activity log it leaves. Calling it again on the same folder
 * plays the next start, which reads what the one before saved. The DataFolder tests cover the
 * steps around that: choosing the folder from the environment, naming it on the bus, and claiming
 * it so that one holder has it at a time.
 */
#include "backend/setup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>

#include <fmt/format.h>

#include "kit/files.h"
#include "kit/found_records.h"
#include "scan/index_file.h"

namespace skein {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so the data folder begins empty and nothing saved
// by one test reaches another. The folders a and b really exist, because a folder from the command
// line is taken only if it does.
class SetUp : public ::testing::Test {
 protected:
  SetUp() {
    fs::create_directories(data());
    fs::create_directories(folder_a());
    fs::create_directories(folder_b());
  }
  fs::path data() const { return scratch.path() / "data"; }
  fs::path folder_a() const { return scratch.path() / "a"; }
  fs::path folder_b() const { return scratch.path() / "b"; }
  // An empty folder for a small disk of its own.
  fs::path disk_folder() const {
    fs::create_directories(scratch.path() / "disk");
    return scratch.path() / "disk";
  }

  // Builds the expected text with the program's own writer, so the tests don't depend on how the
  // list is laid out. The count of places left out is required by the call and dropped here.
  static std::string places_text(const std::vector<fs::path>& places) {
    std::size_t left_out = 0;
    return places_json(places, left_out);
  }

  // Plays one whole start and returns its places. The program's name goes in front because
  // set_up_shared is given the full argument list, so a test passes just what follows it.
  std::vector<fs::path> places_from(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/skeinview");
    return set_up_shared(data(), args)->places;
  }

  // Declared last, yet ready for the constructor's body, since members are built before that body
  // runs.
  test::ScratchDir scratch;
};

// With the data folder itself gone, the start has to make it, thumbs included, and missing files
// count as empty lists and not as errors.
TEST_F(SetUp, AFirstRunHasNothingAndSaysSo) {
  fs::remove_all(data());
  auto shared = set_up_shared(data(), std::vector<std::string>{"skeinview"});
  EXPECT_TRUE(fs::is_directory(data() / "thumbs"));
  EXPECT_TRUE(shared->places.empty());
  EXPECT_TRUE(shared->found->empty());
  EXPECT_EQ(shared->data_dir, data());
  EXPECT_FALSE(shared->scanning);
  ASSERT_TRUE(shared->network_log);

  // One event carries both texts: the detail names the folder, the user text gives the number of
  // designs.
  auto events = activity_snapshot(*shared->log);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].category, ActivityCategory::Scan);
  EXPECT_EQ(events[0].level, ActivityLevel::Info);
  EXPECT_EQ(events[0].detail, "started; data in " + data().string());
  EXPECT_EQ(events[0].user, "0 designs from the last look");
}

// Each case starts from the same saved place and expects the added ones after it. For "pairs keep
// their order" that gives /saved/one, b, a. Nothing here makes /saved/one, so a saved place stays
// in the list without being checked, while a folder from the command line that is missing or is a
// file gets skipped.
TEST_F(SetUp, CommandLinePlacesFollowTheSavedOnesAndAreSavedWithThem) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<fs::path> added;
  };
  std::string a = folder_a().string();
  std::string b = folder_b().string();
  std::vector<Case> cases = {
      {"one pair", {"--place", a}, {folder_a()}},
      {"pairs keep their order", {"--place", b, "--place", a}, {folder_b(), folder_a()}},
      {"a repeated folder is taken once", {"--place", a, "--place", a + "/"}, {folder_a()}},
      {"--place last adds nothing", {"--place"}, {}},
      {"--place --place DIR adds DIR once", {"--place", "--place", a}, {folder_a()}},
      {"the joined form is not recognised", {"--place=" + a}, {}},
      {"a missing folder is skipped", {"--place", a + "/nothing"}, {}},
      {"a file is not a folder", {"--place", (data() / "places.json").string()}, {}},
      {"other arguments are ignored", {"--automation", "-x", "--place", b}, {folder_b()}},
      {"case counts in the option", {"--PLACE", a}, {}},
  };
  for (const auto& c : cases) {
    // Written anew for each case, since a case that adds folders has changed the file.
    const std::string saved = "[\"/saved/one\"]";
    test::write_text(data() / "places.json", saved);
    std::vector<fs::path> expected = {"/saved/one"};
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(places_from(c.args), expected) << c.what;
    // The file holds what the start looks through; a start that adds nothing leaves it be.
    EXPECT_EQ(test::read_text(data() / "places.json"),
              c.added.empty() ? saved : places_text(expected))
        << c.what;
  }
}

// Follows one folder over four starts: added, read back, joined by a second, and both read back.
TEST_F(SetUp, APlaceFromTheCommandLineIsKeptForTheNextStart) {
  // The first save must also work in a folder that the same start has just made.
  fs::remove_all(data());
  auto first =
      set_up_shared(data(), std::vector<std::string>{"skeinview", "--place", folder_a().string()});
  EXPECT_EQ(first->places, std::vector<fs::path>{folder_a()});
  EXPECT_EQ(test::read_text(data() / "places.json"), places_text({folder_a()}));
  // Saved as the window's own saves go: nothing said of it, nothing left beside the file.
  EXPECT_EQ(activity_events(*first->log).size(), 1u);
  // A directory is listed in no set order, so the names are sorted before the comparison. A
  // temporary file left by the save would show up as a third entry.
  std::vector<fs::path> inside(fs::directory_iterator(data()), fs::directory_iterator{});
  std::sort(inside.begin(), inside.end());
  EXPECT_EQ(inside, (std::vector<fs::path>{data() / "places.json", data() / "thumbs"}));

  auto next = set_up_shared(data(), std::vector<std::string>{"skeinview"});
  EXPECT_EQ(next->places, std::vector<fs::path>{folder_a()});
  auto more =
      set_up_shared(data(), std::vector<std::string>{"skeinview", "--place", folder_b().string()});
  EXPECT_EQ(more->places, (std::vector<fs::path>{folder_a(), folder_b()}));
  EXPECT_EQ(set_up_shared(data(), std::vector<std::string>{"skeinview"})->places,
            (std::vector<fs::path>{folder_a(), folder_b()}));
}

// A failed save must cost neither the new place in this run nor the old list on disk. The closure
// turns what it sees into text, which is compared as a whole for both states of the disk.
TEST_F(SetUp, APlaceThatCantBeSavedIsToldAndStillLookedThrough) {
  const std::string said =
      test::on_small_disk(disk_folder(), 256, [&](const test::SmallDisk& disk) {
        const fs::path data = disk.path() / "data";
        // Made while the disk still has room, so the save of the places is what meets the full or
        // read-only disk.
        fs::create_directories(data / "thumbs");
        test::write_text(data / "places.json", "[\"/saved/one\"]");
        std::string out;
        disk.full_then_read_only([&](const std::string& state) {
          auto shared = set_up_shared(
              data, std::vector<std::string>{"skeinview", "--place", folder_a().string()});
          // Two places are the saved one and folder_a, while the file still has its old text: a
          // save that fails leaves it whole.
          out += state + ": " + std::to_string(shared->places.size()) + " places, file " +
                 test::read_text(data / "places.json") + "\n";
          for (const ActivityEvent& e : activity_events(*shared->log)) {
            // Skips the event that tells of the start, so the text holds errors alone.
            if (e.level != ActivityLevel::Error) continue;
            std::string detail = e.detail;
            // The scratch path differs from run to run; a fixed word in its place lets the
            // expected text be a constant.
            if (detail.starts_with(data.string())) detail.replace(0, data.string().size(), "DATA");
            out += fmt::format("{} {}: {} | {}\n", category_json_name(e.category),
                               level_json_name(e.level), detail, e.user.value_or("-"));
          }
        });
        return out;
      });
  EXPECT_EQ(said,
            "full: 2 places, file [\"/saved/one\"]\n"
            "errors error: DATA/places.json: No space left on device (os error 28) | "
            "Couldn't save the list of places: No space left on device (os error 28)\n"
            "read-only: 2 places, file [\"/saved/one\"]\n"
            "errors error: DATA/places.json: Read-only file system (os error 30) | "
            "Couldn't save the list of places: Read-only file system (os error 30)\n");
}

// As paths, "a" and "a/" compare unequal, because the second ends in an empty part. The start has
// to see them as one folder before it looks for duplicates.
TEST_F(SetUp, AFolderAlreadyAPlaceIsNotAddedWithATrailingSlash) {
  test::write_text(data() / "places.json", "[\"" + folder_a().string() + "\"]");
  EXPECT_EQ(places_from({"--place", folder_a().string() + "/"}), std::vector<fs::path>{folder_a()});
}

TEST_F(SetUp, ARelativeFolderIsTheOneInTheFolderTheProgramStartedIn) {
  // The current folder belongs to the whole process, so it is put back at once, before an
  // expectation can fail and before the second start runs from elsewhere.
  fs::path before = fs::current_path();
  fs::current_path(scratch.path());
  auto places = places_from({"--place", "a"});
  fs::current_path(before);
  // Saved as it is taken, so a start from another folder still finds it.
  EXPECT_EQ(places, std::vector<fs::path>{scratch.path() / "a"});
  EXPECT_EQ(places_from({}), std::vector<fs::path>{scratch.path() / "a"});
}

// One wrong part loses the whole list: a number after a good path, an object in place of the
// array, text after the end, an empty file, or an array never closed. Blanks around a good list do
// no harm.
TEST_F(SetUp, PlacesFileOfAnyOtherFormIsNoPlacesAtAll) {
  for (const char* text : {"[\"/one\", 2]", "{\"a\": 1}", "[\"/one\"] x", "", "[\"/one\""}) {
    test::write_text(data() / "places.json", text);
    EXPECT_TRUE(places_from({}).empty()) << text;
  }
  test::write_text(data() / "places.json", " [\"/one\", \"/two\"] \n");
  EXPECT_EQ(places_from({}), (std::vector<fs::path>{"/one", "/two"}));
}

// The index follows the same rule as the places, and records with an error are kept in it though
// they don't count as designs.
TEST_F(SetUp, TheIndexIsTakenWholeOrNotAtAll) {
  Found shown = test::full_found();
  Found refused = new_found("/x/broken.pes", FoundKind::Design, "pes", 10, 1);
  refused.error = "FALLBACK: the file ends early";
  std::vector<Found> records = {shown, refused};
  std::size_t left_out = 0;
  std::string text = index_json(records, left_out);
  test::write_text(data() / "index.json", text);

  auto shared = set_up_shared(data(), std::vector<std::string>{"skeinview"});
  EXPECT_EQ(*shared->found, records);
  // One shown record of two, and no singular form.
  EXPECT_EQ(activity_snapshot(*shared->log).at(0).user, "1 designs from the last look");

  // Adds a third record whose path is a number. The two good records before it are dropped along
  // with it, so the count falls from 1 to 0.
  std::string bad = text;
  bad.insert(bad.size() - 1, ",{\"path\":1}");
  test::write_text(data() / "index.json", bad);
  shared = set_up_shared(data(), std::vector<std::string>{"skeinview"});
  EXPECT_TRUE(shared->found->empty());
  EXPECT_EQ(activity_snapshot(*shared->log).at(0).user, "0 designs from the last look");
}

// Sets a file's access and write times, in whole seconds, so a test can place it before or after
// the start. It returns void because ASSERT_EQ needs that; a failure ends this helper but not the
// test that called it.
void set_written(const fs::path& file, std::chrono::system_clock::time_point when) {
  auto since = when.time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = seconds.count();
  times[0].tv_nsec = times[1].tv_nsec = 0;
  // AT_SYMLINK_NOFOLLOW changes the time of a link itself and leaves the file it points to alone.
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
}

// A leftover is known by its place, its exact name and its age together. The name is a dot, the
// final file's name, another dot and six letters or digits; index.json and places.json count in
// the data folder, and 16 lower-case hex digits with .png count in thumbs.
TEST_F(SetUp, TemporaryFilesOfUnfinishedWritesAreRemovedAndNothingElse) {
  const auto hour_ago = std::chrono::system_clock::now() - std::chrono::hours(1);
  const fs::path thumbs = data() / "thumbs";
  fs::create_directories(thumbs);
  fs::create_directories(data() / "sub");
  std::vector<fs::path> removed = {
      data() / ".index.json.aB3xYz",
      data() / ".places.json.Q1w2E3",
      thumbs / ".0123456789abcdef.png.zZ9yY8",
  };
  // Each name misses the form in one way: three or seven characters at the end, a "-" and "_"
  // among the six, no leading dot, an unknown file name, capitals or 15 digits in the hex part, or
  // a right name in the wrong folder. The finished files themselves must stay too.
  std::vector<fs::path> kept = {
      data() / "index.json",
      data() / "places.json",
      data() / ".index.json.abc",
      data() / ".index.json.abcdefg",
      data() / ".index.json.ab-cd_",
      data() / "index.json.aB3xYz",
      data() / ".other.json.aB3xYz",
      data() / ".0123456789abcdef.png.zZ9yY8",
      data() / "sub" / ".index.json.aB3xYz",
      thumbs / "0123456789abcdef.png",
      thumbs / ".0123456789ABCDEF.png.zZ9yY8",
      thumbs / ".0123456789abcde.png.zZ9yY8",
      thumbs / ".index.json.aB3xYz",
  };
  for (const fs::path& p : removed)
    test::write_text(p, "cut short");
  // The places file gets a valid empty list, so this start has no places to deal with.
  for (const fs::path& p : kept)
    test::write_text(p, p == data() / "places.json" ? "[]" : "keep");
  for (const fs::path& p : removed)
    set_written(p, hour_ago);
  // The kept files are made just as old as the removed ones, so their names alone must save them.
  for (const fs::path& p : kept)
    set_written(p, hour_ago);
  // The exact form, but written after the start: not one of a run that ended.
  const fs::path newer = data() / ".index.json.NeWeR1";
  test::write_text(newer, "keep");
  set_written(newer, std::chrono::system_clock::now() + std::chrono::hours(1));
  kept.push_back(newer);
  // The exact form, but a folder, and a link whose file lies elsewhere.
  fs::create_directory(data() / ".places.json.Fo1dEr");
  const fs::path elsewhere = scratch.path() / "elsewhere";
  test::write_text(elsewhere, "keep");
  fs::create_symlink(elsewhere, data() / ".places.json.L1nkEd");
  set_written(data() / ".places.json.L1nkEd", hour_ago);

  auto shared = set_up_shared(data(), std::vector<std::string>{"skeinview"});
  // symlink_status looks at the entry itself, so even a link to nothing would count as still
  // there.
  for (const fs::path& p : removed)
    EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
  for (const fs::path& p : kept)
    EXPECT_EQ(test::read_text(p), p == data() / "places.json" ? "[]" : "keep") << p;
  EXPECT_TRUE(fs::is_directory(data() / ".places.json.Fo1dEr"));
  EXPECT_TRUE(fs::is_symlink(data() / ".places.json.L1nkEd"));
  EXPECT_EQ(test::read_text(elsewhere), "keep");

  // The removal has no user text, so it is looked for among all events; activity_snapshot gives
  // just those with a text to show.
  auto events = activity_events(*shared->log);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].detail, "started; data in " + data().string());
  EXPECT_EQ(events[1].category, ActivityCategory::Files);
  EXPECT_EQ(events[1].level, ActivityLevel::Info);
  EXPECT_EQ(events[1].detail,
            "removed 3 temporary files left by unfinished writes in " + data().string());
  EXPECT_EQ(events[1].user, std::nullopt);

  // One is told in the singular; a start that finds none says nothing of it.
  test::write_text(data() / ".index.json.aB3xYz", "cut short");
  // The files kept by the first start are still here, so a count of one also shows that a second
  // start passes them over.
  set_written(data() / ".index.json.aB3xYz", hour_ago);
  events = activity_events(*set_up_shared(data(), std::vector<std::string>{"skeinview"})->log);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].detail,
            "removed 1 temporary file left by unfinished writes in " + data().string());
  events = activity_events(*set_up_shared(data(), std::vector<std::string>{"skeinview"})->log);
  EXPECT_EQ(events.size(), 1u);
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // A null value unsets the variable. The old value is copied first, because setenv may change or
  // free the text that getenv pointed to.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // An empty old_ means the variable wasn't set before, which differs from being set to an empty
  // text, so it is unset again.
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Kept as a pointer, so the name must outlive this object; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

// Goes down the order of choice: XDG_DATA_HOME, then .local/share under HOME, then
// XDG_RUNTIME_DIR, where the folder has another name.
TEST(DataFolder, FollowsTheDesktopsBaseFolders) {
  test::ScratchDir scratch;
  std::string root = scratch.path().string();
  {
    ScopedEnv data("XDG_DATA_HOME", (root + "/xdg").c_str());
    ScopedEnv home("HOME", (root + "/home").c_str());
    EXPECT_EQ(choose_data_folder().value(), scratch.path() / "xdg" / "com.corvane.skeinview");
  }
  {
    // A relative path here is passed over as if unset, so HOME decides.
    ScopedEnv data("XDG_DATA_HOME", "relative/xdg");
    ScopedEnv home("HOME", (root + "/home").c_str());
    EXPECT_EQ(choose_data_folder().value(),
              scratch.path() / "home" / ".local" / "share" / "com.corvane.skeinview");
  }
  {
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    ScopedEnv runtime("XDG_RUNTIME_DIR", (root + "/run").c_str());
    EXPECT_EQ(choose_data_folder().value(), scratch.path() / "run" / "corvane-skeinview");
  }
}

// With none of the three variables set, each call makes a new folder under TMPDIR, so two calls
// never share one.
TEST(DataFolder, TheLastResortIsAPrivateFreshFolder) {
  test::ScratchDir scratch;
  ScopedEnv data("XDG_DATA_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  ScopedEnv temp("TMPDIR", scratch.path().c_str());
  auto first = choose_data_folder();
  auto second = choose_data_folder();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first.value(), second.value());
  EXPECT_EQ(first.value().parent_path(), scratch.path());
  struct stat info {};
  ASSERT_EQ(stat(first.value().c_str(), &info), 0);
  // The mask keeps the permission bits and drops the file type; 0700 lets in the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// The id comes from the folder and not from its spelling. The "d" before the 16 hex digits keeps
// that part from beginning with a digit.
TEST(DataFolder, OneIdentityOnTheBusPerFolderHoweverItIsNamed) {
  test::ScratchDir scratch;
  const fs::path data = scratch.path() / "data";
  fs::create_directories(data);
  fs::create_directory_symlink(data, scratch.path() / "link");
  const std::string id = application_id(data);
  // Bus name parts of letters, digits and "_" that don't begin with a digit.
  EXPECT_TRUE(std::regex_match(id, std::regex(R"(com\.corvane\.skeinview\.d[0-9a-f]{16})"))) << id;
  // The same folder with a trailing slash, through a "." and through a link.
  for (const fs::path& same : {data / "", scratch.path() / "." / "data", scratch.path() / "link"})
    EXPECT_EQ(application_id(same), id) << same;
  // This folder was never made, so an id doesn't need the folder to exist.
  EXPECT_NE(application_id(scratch.path() / "other"), id);
  EXPECT_NE(application_id(scratch.path()), id);
}

// A claim has three outcomes: an error, a held lock, or success with no value when another holder
// has the folder. The lock lasts as long as the returned object.
TEST(DataFolder, TheFirstClaimOwnsItUntilItGoes) {
  test::ScratchDir scratch;
  const fs::path data = scratch.path() / "new" / "data";
  {
    auto owner = claim_data_folder(data);
    ASSERT_TRUE(owner.ok()) << owner.error();
    EXPECT_TRUE(owner->has_value());
    auto later = claim_data_folder(data);
    ASSERT_TRUE(later.ok()) << later.error();
    EXPECT_FALSE(later->has_value());
    // The claims made the folder and the lock's file, and wrote nothing else.
    std::vector<fs::path> inside(fs::directory_iterator(data), fs::directory_iterator{});
    EXPECT_EQ(inside, std::vector<fs::path>{data / std::string(kDataFolderLock)});
  }
  // The first owner went with its block, so the folder can be claimed again.
  auto next = claim_data_folder(data);
  ASSERT_TRUE(next.ok());
  EXPECT_TRUE(next->has_value());
}

// Both obstacles are entries of the wrong kind and not missing permissions, so they stop root as
// well.
TEST(DataFolder, AFolderThatCantBeMadeOrLockedSaysWhy) {
  test::ScratchDir scratch;
  test::write_text(scratch.path() / "file", "x");
  auto under_a_file = claim_data_folder(scratch.path() / "file" / "data");
  ASSERT_FALSE(under_a_file.ok());
  EXPECT_TRUE(under_a_file.error().starts_with("couldn't make the data folder "))
      << under_a_file.error();
  // A folder sits where the lock's file belongs, so the data folder is fine and just the locking
  // fails.
  fs::create_directories(scratch.path() / "data" / std::string(kDataFolderLock));
  auto lock_is_a_folder = claim_data_folder(scratch.path() / "data");
  ASSERT_FALSE(lock_is_a_folder.ok());
  EXPECT_TRUE(lock_is_a_folder.error().starts_with("couldn't lock the data folder "))
      << lock_is_a_folder.error();
}

}  // namespace
}  // namespace skein
