/*
 * Looks at loose files through inspect_file and compares the returned record, the cached picture
 * and the activity lines with values worked out beside it. The helpers for fingerprints, names and
 * times are tested first on plain values, and some of them then supply expected values for the
 * whole-file tests. Those share a fixture that holds a scratch folder, one log and one set of
 * options. The cache folder and the log keep what earlier looks in the same test left, so the
 * order of looks matters: a second look can find the first one's picture, and the log's count
 * grows.
 */
#include "scan/inspect.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "kit/files.h"
#include "kit/images.h"
#include "kit/jef.h"
#include "kit/project.h"
#include "listed/project.h"
#include "platform/file.h"
#include "scan/picture_cache.h"
#include "scan/record.h"
#include "scan/times.h"

namespace skein {
namespace {

namespace fs = std::filesystem;

// Copies the characters alone: a string_view has no closing NUL to take along, so "a" gives one
// byte.
std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// The later tests read a fingerprint of 0 as contents that were not taken in, as for an empty or
// oversized file, so 0 has to stay apart from the values real contents give.
TEST(ContentFingerprint, MixesTheLengthAndNeverGivesZero) {
  // Empty: the offset basis mixed with length 0 is the basis itself.
  EXPECT_EQ(content_fingerprint({}), 0xcbf29ce484222325ULL);
  // One byte: (basis ^ 1 ^ 'a') * prime.
  std::uint64_t expected = ((0xcbf29ce484222325ULL ^ 1) ^ 'a') * 0x100000001b3ULL;
  auto a = bytes_of("a");
  EXPECT_EQ(content_fingerprint(a), expected);
  // Contents that differ only by a trailing zero byte differ.
  std::vector<std::uint8_t> x{1, 2, 3}, y{1, 2, 3, 0};
  EXPECT_NE(content_fingerprint(x), content_fingerprint(y));
  EXPECT_EQ(content_fingerprint(x), content_fingerprint(std::vector<std::uint8_t>{1, 2, 3}));
}

// The last part of the path is the name, and a trailing slash doesn't hide it. The root and a path
// ending in ".." have no part that would serve as a name, so the whole path is given.
TEST(DisplayName, FileNameOrTheWholePath) {
  EXPECT_EQ(display_name("/home/ann/Rose.pes"), "Rose.pes");
  EXPECT_EQ(display_name("/home/ann/folder/"), "folder");
  EXPECT_EQ(display_name("/"), "/");
  EXPECT_EQ(display_name("/home/.."), "/home/..");
  // A Linux path is raw bytes, so a lone 0xE9, which is not valid UTF-8, can occur in a name. It
  // becomes U+FFFD, whose UTF-8 form is ef bf bd. The next case shows the same repair when the
  // whole path is the fallback.
  EXPECT_EQ(display_name(fs::path(std::string("/d/caf\xe9.pes"))), "caf\xef\xbf\xbd.pes");
  EXPECT_EQ(display_name(fs::path(std::string("/d\xff/.."))), "/d\xef\xbf\xbd/..");
}

// A double near 1.7e9 has steps of about 2.4e-7, coarser than a 100 ns tick. Exact comparison
// therefore works only if the expected value is put together the same way, seconds plus a cut
// fraction.
TEST(ModifiedTime, SecondsSince1970CutTo100Nanoseconds) {
  EXPECT_EQ(modified_time(1700000000, 500000000), 1700000000.5);
  EXPECT_EQ(modified_time(1700000000, 0), 1700000000.0);
  // 123,456,789 ns is 1,234,567 ticks: the last 89 ns are dropped.
  EXPECT_EQ(modified_time(1700000000, 123456789), 1700000000.0 + 123456700 / 1e9);
  // 99 ns is less than one tick and vanishes; 100 ns is the first amount that shows.
  EXPECT_EQ(modified_time(0, 99), 0.0);
  EXPECT_EQ(modified_time(0, 100), 1e-7);
  // Seconds -1 plus 999,999,999 ns is one nanosecond before 1970, and it gives 0 instead of a
  // negative time.
  EXPECT_EQ(modified_time(-1, 999999999), 0.0);  // before 1970
}

// 1,500,000 ns must give 1.5: a cast to whole milliseconds on the way would give 1. An end before
// its start gives 0, so a duration is never negative.
TEST(ElapsedMs, FractionKeptAndBackwardsIsZero) {
  using namespace std::chrono;
  steady_clock::time_point t0{};
  EXPECT_EQ(elapsed_ms(t0, t0 + nanoseconds(1'500'000)), 1.5);
  EXPECT_EQ(elapsed_ms(t0, t0 + seconds(2) + nanoseconds(250'000'000)), 2250.0);
  EXPECT_EQ(elapsed_ms(t0 + seconds(1), t0), 0.0);
}

using test::Bytes;
using test::JefStitches;

// Two colours: a row of stitches 5 mm long with a 2 mm step up, a jump back down, and a
// shorter row; 5 mm wide and 2 mm high.
Bytes small_jef() {
  // Moves are relative and in tenths of a millimetre: five of 10 make the 5 mm width, and one of
  // 20 makes the 2 mm height.
  JefStitches st;
  st.stitch(0, 0);
  for (int i = 0; i < 5; ++i)
    st.stitch(10, 0);
  // The jump takes back the step up, so the second colour runs along the first row's line. Its
  // four moves of -10 cover 4 mm of the 5, and the bounds don't grow.
  st.stitch(0, 20).color_change().jump(0, -20);
  for (int i = 0; i < 4; ++i)
    st.stitch(-10, 0);
  return test::jef_file({1, 2}, st.end());
}

// The assertion needs a function that returns void. When it fails it leaves this helper, not the
// test that called it.
void set_modified(const fs::path& path, std::int64_t seconds, long nanoseconds) {
  // utimensat takes the access time first and the modification time second; both get the same
  // value.
  timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A fresh fixture is built for each test, so the cache folder and the log start empty and a test
// can count log lines from zero.
struct InspectFile : ::testing::Test {
  test::ScratchDir dir;
  ActivityLog log;
  ScanOptions options;

  void SetUp() override {
    options.thumbs = dir.path() / "thumbs";
    // The folder has to be there before a look, since a picture that can't be written is dropped
    // and adds an Error line to the log.
    fs::create_directory(*options.thumbs);
  }
  fs::path write(std::string_view name, std::span<const std::uint8_t> bytes) {
    return dir.write(name, bytes);
  }
  fs::path write(std::string_view name, std::string_view text) {
    return dir.write(name,
                     std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  // Growing an empty file fills it with zero bytes, so the size limits can be met to the byte
  // without building megabytes of contents in memory.
  fs::path sized(std::string_view name, std::uint64_t size) {
    fs::path p = write(name, std::string_view());
    fs::resize_file(p, size);
    return p;
  }
  std::vector<ActivityEvent> events() { return activity_events(log); }
  // The name is rebuilt from the record's own size and time, so a match doesn't prove these right;
  // the tests compare them separately. The last argument is empty for a loose file, where a zip's
  // records pass the member's path.
  std::optional<fs::path> cache_of(const Found& f) {
    return thumb_path(options.thumbs, f.path, f.bytes, f.modified, "");
  }
};

TEST_F(InspectFile, ADesignIsSummarisedPicturedAndLogged) {
  Bytes jef = small_jef();
  fs::path p = write("Rose.JEF", jef);
  // The last 99 ns are below one 100 ns tick, so the record must show exactly 1700000000.5.
  set_modified(p, 1700000000, 500000099);
  Found f = inspect_file(p, options, log);

  EXPECT_EQ(f.kind, FoundKind::Design);
  EXPECT_EQ(f.format, "jef");
  EXPECT_EQ(f.bytes, jef.size());
  EXPECT_EQ(f.modified, 1700000000.5);
  EXPECT_EQ(f.fingerprint, content_fingerprint(jef));
  EXPECT_FALSE(f.error);
  ASSERT_TRUE(f.summary);
  // The same bytes are built into a design directly, so the summary is compared with the decoder's
  // own counts and not with numbers fixed here.
  auto design = build_design(jef, "jef");
  ASSERT_TRUE(design);
  const Summary& s = *f.summary;
  EXPECT_EQ(s.stitches, design->stitches);
  // Guards the comparison above: two counts of 0 would agree as well.
  EXPECT_GE(s.stitches, 10u);
  EXPECT_EQ(s.threads, design->blocks);
  ASSERT_EQ(s.threads.size(), 2u);
  // Stops are the changes between blocks: two blocks give one.
  EXPECT_EQ(s.color_stops, 1u);
  EXPECT_EQ(s.jumps, design->jumps);
  EXPECT_EQ(s.trims, design->trims);
  EXPECT_FLOAT_EQ(s.width_mm, 5.0f);
  EXPECT_FLOAT_EQ(s.height_mm, 2.0f);
  EXPECT_TRUE(is_shown(f));

  // The picture is in the cache under the name from path, size and time.
  ASSERT_TRUE(f.thumb);
  EXPECT_EQ(f.thumb, cache_of(f));
  EXPECT_TRUE(fs::is_regular_file(*f.thumb));
  // A time above 0 means the picture was made in this look; a reused one reports exactly 0, which
  // the later looks rely on.
  EXPECT_GT(f.thumb_ms, 0.0);
  EXPECT_GT(f.read_ms, 0.0);

  auto e = events();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].category, ActivityCategory::Files);
  EXPECT_EQ(e[0].level, ActivityLevel::Debug);
  EXPECT_EQ(e[0].detail, p.string() + ": " + std::to_string(design->stitches) +
                             " stitches, 2 threads, 5 x 2 mm");
  EXPECT_EQ(e[0].user, std::nullopt);

  // A second look reuses the picture; one cut short is drawn whole again from the whole
  // design, not from the facts a reused picture needs; touching the file names a new one.
  Found again = inspect_file(p, options, log);
  EXPECT_EQ(again.thumb, f.thumb);
  EXPECT_EQ(again.thumb_ms, 0.0);
  EXPECT_EQ(again.summary, f.summary);
  const auto drawn = fs::file_size(*f.thumb);
  // The file still exists, now with 0 bytes, so finding the name in the folder isn't enough for
  // reuse.
  fs::resize_file(*f.thumb, 0);
  Found redrawn = inspect_file(p, options, log);
  EXPECT_EQ(redrawn.thumb, f.thumb);
  EXPECT_GT(redrawn.thumb_ms, 0.0);
  EXPECT_EQ(fs::file_size(*f.thumb), drawn);
  set_modified(p, 1700000001, 0);
  Found touched = inspect_file(p, options, log);
  ASSERT_TRUE(touched.thumb);
  EXPECT_NE(touched.thumb, f.thumb);
  // A look leaves the picture under the old name where it is, although the new record no longer
  // points to it.
  EXPECT_TRUE(fs::exists(*f.thumb));
}

TEST_F(InspectFile, OneColourBlockHasNoColourStops) {
  // Twelve stitches that zigzag without a colour change make one block, and one block less one is
  // 0 stops.
  JefStitches st;
  for (int i = 0; i < 12; ++i)
    st.stitch(10, i % 2 ? 10 : -10);
  Found f = inspect_file(write("one.jef", test::jef_file({1}, st.end())), options, log);
  ASSERT_TRUE(f.summary);
  EXPECT_EQ(f.summary->threads.size(), 1u);
  EXPECT_EQ(f.summary->color_stops, 0u);
}

// A summary needs an object whose size_mm is an array, even an empty one. A missing size, a size
// that is an object, or a top-level array gives none, whatever the counts say. Missing or
// non-numeric sizes become 0, so ["wide",50.5] is 0 by 50.5, and 1e300, beyond a float's range,
// becomes infinity.
TEST(ProjectSummary, SizesAndCountsOfMeta) {
  struct Case {
    const char* meta;
    std::optional<std::array<float, 2>> size;
    // Counts have to be non-negative JSON integers: "7", -2 and 1.5 each give 0 and leave the
    // sizes beside them intact.
    std::uint64_t stitches, stops, trims;
  } cases[] = {
      {R"({"size_mm":[100]})", std::array<float, 2>{100, 0}, 0, 0, 0},
      {R"({"size_mm":["wide",50.5]})", std::array<float, 2>{0, 50.5f}, 0, 0, 0},
      {R"({"size_mm":[],"stitches":7,"colors":2,"trims":1})", std::array<float, 2>{0, 0}, 7, 2, 1},
      {R"({"size_mm":[1,2],"stitches":"7","colors":-2,"trims":1.5})", std::array<float, 2>{1, 2}, 0,
       0, 0},
      {R"({"size_mm":[1e300,-1e300]})",
       std::array<float, 2>{std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()},
       0, 0, 0},
      {R"({"size_mm":{"w":1},"stitches":7})", std::nullopt, 0, 0, 0},
      {R"({"stitches":7})", std::nullopt, 0, 0, 0},
      {R"([1,2])", std::nullopt, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.meta);
    auto s = test::summary_of_meta(c.meta);
    // Stops the test on a mismatch, because the lines below dereference both values.
    ASSERT_EQ(s.has_value(), c.size.has_value());
    if (!s) continue;
    EXPECT_EQ(s->width_mm, (*c.size)[0]);
    EXPECT_EQ(s->height_mm, (*c.size)[1]);
    EXPECT_EQ(s->stitches, c.stitches);
    // The colors number is taken over as it stands: 2 gives 2 stops, where a design file with two
    // blocks gives 1.
    EXPECT_EQ(s->color_stops, c.stops);
    EXPECT_EQ(s->trims, c.trims);
    EXPECT_EQ(s->jumps, 0u);
    EXPECT_TRUE(s->threads.empty());
  }
}

// Case is ignored, and an unknown or missing extension counts as a design without a format. ".pes"
// has none, since std::filesystem takes a leading dot as part of the stem.
TEST_F(InspectFile, KindAndFormatFromTheExtension) {
  struct Case {
    std::string name;
    FoundKind kind;
    std::string format;
  } cases[] = {
      {"a.PES", FoundKind::Design, "pes"},     {"b.SVG", FoundKind::Artwork, "svg"},
      {"c.GCode", FoundKind::Design, "gcode"}, {"d.txt", FoundKind::Design, ""},
      {"noext", FoundKind::Design, ""},        {"e.", FoundKind::Design, ""},
      {".pes", FoundKind::Design, ""},         {"f.EMB", FoundKind::Listed, "emb"},
      {"g.JEF+", FoundKind::Listed, "jef+"},   {"h.corvane", FoundKind::Listed, "corvane"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // "x" is no valid design or artwork, so the kind and format must be settled from the name
    // whether or not the contents parse.
    Found f = inspect_file(write(c.name, "x"), options, log);
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.format, c.format);
  }
  // An extension that isn't valid UTF-8 counts as none.
  Found f = inspect_file(write("i.p\xe9s", "x"), options, log);
  EXPECT_EQ(f.format, "");
}

TEST_F(InspectFile, RefusalsCarryTheirTextsAndAreLoggedOnce) {
  struct Case {
    std::string name;
    // One byte past each limit: 8 MiB is 8,388,608 for a design, and artwork may have twice that,
    // 16,777,216.
    std::uint64_t size;
    std::string key;
    std::string detail;
    std::string words;
  } cases[] = {
      {"empty.dst", 0, "empty", "", "the file is empty"},
      {"big.dst", 8'388'609, "too large", "8388609 bytes", "too large to be a design"},
      {"big.svg", 16'777'217, "too large", "16777217 bytes", "too large to be a design"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A log per case keeps the count at one; the fixture's log would add the cases up.
    ActivityLog fresh;
    fs::path p = sized(c.name, c.size);
    Found f = inspect_file(p, options, fresh);
    EXPECT_EQ(f.bytes, c.size);
    EXPECT_EQ(f.error_key, c.key);
    EXPECT_EQ(f.error_detail, c.detail);
    EXPECT_EQ(f.error, c.words);
    EXPECT_EQ(f.fingerprint, 0u);
    EXPECT_FALSE(f.summary);
    EXPECT_FALSE(f.thumb);
    EXPECT_FALSE(is_shown(f));
    auto e = activity_events(fresh);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].category, ActivityCategory::Files);
    EXPECT_EQ(e[0].level, ActivityLevel::Warn);
    // The space stays when the detail is empty, so the empty file's line ends in "empty ".
    EXPECT_EQ(e[0].detail, p.string() + ": " + c.key + " " + c.detail);
    EXPECT_EQ(e[0].user, c.name + " " + c.words);
  }
}

TEST_F(InspectFile, AFileOfExactlyTheCapIsRead) {
  // Whether a file of zeros parses is left open. The limit includes its last byte, and a
  // fingerprint other than 0 shows that the contents were read.
  Found design = inspect_file(sized("cap.dst", 8'388'608), options, log);
  EXPECT_NE(design.error_key, "too large");
  EXPECT_NE(design.fingerprint, 0u);
  Found art = inspect_file(sized("cap.svg", 16'777'216), options, log);
  EXPECT_NE(art.error_key, "too large");
  EXPECT_NE(art.fingerprint, 0u);
}

TEST_F(InspectFile, AFileThatDoesNotParseKeepsItsFingerprint) {
  Bytes junk{'n', 'o', 't', ' ', 'a', ' ', 'j', 'e', 'f'};
  fs::path p = write("junk.jef", junk);
  Found f = inspect_file(p, options, log);
  // The fingerprint is taken from the raw bytes and doesn't depend on their making a design.
  EXPECT_EQ(f.fingerprint, content_fingerprint(junk));
  EXPECT_TRUE(f.error_key);
  EXPECT_FALSE(f.summary);
  EXPECT_FALSE(f.thumb);
  EXPECT_EQ(f.thumb_ms, 0.0);
  EXPECT_GT(f.read_ms, 0.0);
  EXPECT_TRUE(fs::is_empty(*options.thumbs));

  // The same bytes elsewhere give the same fingerprint.
  EXPECT_EQ(inspect_file(write("sub/copy.jef", junk), options, log).fingerprint, f.fingerprint);
}

TEST_F(InspectFile, AMissingFileIsUnreadableWithTheSystemText) {
  fs::path p = dir.path() / "gone.pes";
  Found f = inspect_file(p, options, log);
  // Without a file status there is no size or time to report, so both stay 0.
  EXPECT_EQ(f.bytes, 0u);
  EXPECT_EQ(f.modified, 0.0);
  EXPECT_EQ(f.error_key, "unreadable");
  // Error 2 is ENOENT on Linux; the text is the system's message with the number added.
  EXPECT_EQ(f.error_detail, "No such file or directory (os error 2)");
  auto e = events();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].detail, p.string() + ": unreadable No such file or directory (os error 2)");
  EXPECT_EQ(e[0].user, "gone.pes couldn't be opened");
}

TEST_F(InspectFile, NoCacheFolderOrSideZeroMeansNoPicture) {
  fs::path p = write("a.jef", small_jef());
  options.side = 0;
  Found f = inspect_file(p, options, log);
  EXPECT_TRUE(f.summary);
  EXPECT_FALSE(f.thumb);
  EXPECT_EQ(f.thumb_ms, 0.0);
  // The side is put back so that the missing folder alone explains the lack of a picture in the
  // next look.
  options.side = 64;
  options.thumbs.reset();
  f = inspect_file(p, options, log);
  EXPECT_FALSE(f.thumb);
  EXPECT_GT(f.thumb_ms, 0.0);  // drawn, then dropped
}

// Gives bare chunks, the preview first if there is one. The caller wraps them in a plain or a
// sealed container.
Bytes project_with(std::string_view meta, std::optional<Bytes> preview = std::nullopt) {
  Bytes chunks;
  if (preview) chunks = test::project_chunk("PREV", *preview);
  Bytes m = test::project_chunk("META", meta);
  chunks.insert(chunks.end(), m.begin(), m.end());
  return chunks;
}

Bytes a_preview() {
  return test::webp_lossless(test::test_rgb(4, 2), 4, 2, false);
}

TEST_F(InspectFile, AProjectGetsItsSummaryFromMeta) {
  // One size gives the width and leaves the height 0, and -1 trims count as 0, by the same rules
  // as the table of meta cases.
  Bytes file = test::plain_project(
      project_with(R"({"size_mm":[120],"stitches":1500.0,"colors":3,"trims":-1,)"
                   R"("thread_list":[{"color":"#ff0000","name":"Red"}]})"));
  fs::path p = write("Quilt.CVP", file);
  Found f = inspect_file(p, options, log);
  EXPECT_EQ(f.kind, FoundKind::Listed);
  EXPECT_EQ(f.format, "cvp");
  EXPECT_EQ(f.fingerprint, content_fingerprint(file));
  ASSERT_TRUE(f.summary);
  EXPECT_EQ(f.summary->width_mm, 120.0f);
  EXPECT_EQ(f.summary->height_mm, 0.0f);
  EXPECT_EQ(f.summary->stitches, 0u);  // 1500.0 is not an integer
  EXPECT_EQ(f.summary->color_stops, 3u);
  EXPECT_EQ(f.summary->trims, 0u);
  EXPECT_EQ(f.summary->threads, (std::vector<Thread>{{0xFF0000, "Red", 0, false}}));
  EXPECT_FALSE(f.thumb);  // no preview inside
  auto e = events();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].category, ActivityCategory::Files);
  EXPECT_EQ(e[0].level, ActivityLevel::Debug);
  EXPECT_EQ(e[0].detail, p.string() + ": Corvane project, listed");

  // Without size_mm there is no summary, but a project is listed all the same and counts as shown.
  Found none = inspect_file(
      write("b.cvp", test::plain_project(project_with(R"({"stitches":1500})"))), options, log);
  EXPECT_FALSE(none.summary);
  EXPECT_TRUE(is_shown(none));
  // Not a container at all: still listed, without a summary.
  EXPECT_FALSE(inspect_file(write("c.cvp", "plain text"), options, log).summary);
  // A .corvane file is never read as a container.
  EXPECT_FALSE(
      inspect_file(write("d.corvane", test::plain_project(project_with(R"({"size_mm":[1,2]})"))),
                   options, log)
          .summary);
}

TEST_F(InspectFile, ASealedProjectOpensOnlyWithTheKey) {
  auto key = test::test_project_key();
  fs::path p = write("s.cvp", test::sealed_project(project_with(R"({"size_mm":[10,20]})"), key));
  EXPECT_FALSE(inspect_file(p, options, log).summary);
  // The file is unchanged, so the summary follows the options of the look at hand.
  options.project_key = ProjectKey::from_bytes(key);
  Found f = inspect_file(p, options, log);
  ASSERT_TRUE(f.summary);
  EXPECT_EQ(f.summary->height_mm, 20.0f);
}

TEST_F(InspectFile, ProjectPreviewsAreCachedReusedOrSkipped) {
  // Meta "{}" gives no summary, so the preview is shown to be found without one.
  fs::path p = write("pic.cvp", test::plain_project(project_with("{}", a_preview())));
  Found f = inspect_file(p, options, log);
  ASSERT_TRUE(f.thumb);
  EXPECT_EQ(f.thumb, cache_of(f));
  EXPECT_TRUE(fs::is_regular_file(*f.thumb));
  EXPECT_GT(f.thumb_ms, 0.0);

  // Reuse: the picture is not extracted again.
  Found again = inspect_file(p, options, log);
  EXPECT_EQ(again.thumb, f.thumb);
  EXPECT_EQ(again.thumb_ms, 0.0);
  EXPECT_EQ(again.summary, f.summary);

  // Side 0: nothing is made or reused.
  options.side = 0;
  Found none = inspect_file(p, options, log);
  EXPECT_FALSE(none.thumb);
  EXPECT_EQ(none.thumb_ms, 0.0);
}

TEST_F(InspectFile, AListedFileWithoutAPictureStillTimesTheLook) {
  Found f = inspect_file(write("w.emb", "no picture inside"), options, log);
  EXPECT_FALSE(f.thumb);
  // The time covers the search for a picture, so it is above 0 although none was found.
  EXPECT_GT(f.thumb_ms, 0.0);
  EXPECT_NE(f.fingerprint, 0u);
}

TEST_F(InspectFile, AnEmptyListedFileIsOnlyListed) {
  // An empty design is refused, but an empty listed file carries no error: it is listed without
  // being read, hence the zero times and fingerprint.
  fs::path p = sized("e.be", 0);
  Found f = inspect_file(p, options, log);
  EXPECT_EQ(f.kind, FoundKind::Listed);
  EXPECT_EQ(f.fingerprint, 0u);
  EXPECT_EQ(f.read_ms, 0.0);
  EXPECT_EQ(f.thumb_ms, 0.0);
  EXPECT_FALSE(f.error);
  auto e = events();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].detail, p.string() + ": Embrilliance working file, listed");
}

TEST_F(InspectFile, APreviewThatCanNotBeWrittenIsLoggedBeforeTheListedLine) {
  fs::path p = write("pic.cvp", test::plain_project(project_with("{}", a_preview())));
  // With reuse off, the look has to write the picture and can't settle for what already has its
  // name.
  options.reuse = false;
  auto status = file_status(p);
  ASSERT_TRUE(status);
  // The name is worked out from the file's status beforehand, because something must stand there
  // before the look starts.
  fs::path cache = *thumb_path(
      options.thumbs, p, status.value().size,
      modified_time(status.value().modified_seconds, status.value().modified_nanoseconds), "");
  // A directory under the picture's name makes the write fail with EISDIR, error 21, while the
  // rest of the look goes on.
  fs::create_directory(cache);
  Found f = inspect_file(p, options, log);
  EXPECT_FALSE(f.thumb);
  EXPECT_GT(f.thumb_ms, 0.0);
  auto e = events();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].category, ActivityCategory::Thumbnails);
  EXPECT_EQ(e[0].level, ActivityLevel::Error);
  EXPECT_EQ(e[0].detail, cache.string() + ": Is a directory (os error 21)");
  EXPECT_EQ(e[1].detail, p.string() + ": Corvane project, listed");
}

}  // namespace
}  // namespace skein
