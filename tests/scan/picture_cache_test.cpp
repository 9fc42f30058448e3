#include "scan/picture_cache.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "codec/png.h"
#include "kit/files.h"

namespace skein {
namespace {

namespace fs = std::filesystem;

// The published FNV-1a 64, written out again so that the cache's hash is checked against the
// rule rather than against itself.
std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : text)
    h = (h ^ c) * 0x100000001b3ULL;
  return h;
}

TEST(ThumbKey, TheHashIsFnv1a64) {
  EXPECT_EQ(fnv1a("abc"), 0xe71fa2190541574bULL);
  // A path with backslashes is one plain name here, so the original example holds exactly.
  EXPECT_EQ(thumb_key_text("C:\\Designs\\rose.pes", 5120, 1700000000.5, ""),
            "C:\\Designs\\rose.pes|5120|1700000000.5");
  EXPECT_EQ(thumb_file_name(thumb_key("C:\\Designs\\rose.pes", 5120, 1700000000.5, "")),
            "dcbab124175818f5.png");
}

TEST(ThumbKey, KeyTextsAndTheirFloatForm) {
  struct Case {
    fs::path path;
    std::uint64_t bytes;
    double modified;
    std::string inner;
    std::string text;
  };
  const Case cases[] = {
      {"/home/ann/Designs/rose.pes", 5120, 1700000000.5, "",
       "/home/ann/Designs/rose.pes|5120|1700000000.5"},
      {"/d/a.pes", 1, 1700000000.0, "", "/d/a.pes|1|1700000000"},
      {"/d/a.pes", 0, 0.0, "", "/d/a.pes|0|0"},
      {"/d/a.pes", 18446744073709551615ULL, 1700000000.1234567, "",
       "/d/a.pes|18446744073709551615|1700000000.1234567"},
      {"/d/a.pes", 7, 0.1, "", "/d/a.pes|7|0.1"},
      {"/d/a.pes", 7, -2.5, "", "/d/a.pes|7|-2.5"},
      // Large values stay in fixed form, never exponent form.
      {"/d/a.pes", 7, 1e21, "", "/d/a.pes|7|1000000000000000000000"},
      {"/d/a.pes", 7, 0.000001, "", "/d/a.pes|7|0.000001"},
      // A zip member has four fields; an alphabet ends in two bars and the word.
      {"/d/f.zip", 900, 1700000000.25, "letters/A.pes", "/d/f.zip|900|1700000000.25|letters/A.pes"},
      {"/d/f.zip", 900, 1700000000.25, "|alphabet", "/d/f.zip|900|1700000000.25||alphabet"},
      // The document folder's key: zip path, zero size and time, member name.
      {"/d/f.zip", 0, 0, "read me.txt", "/d/f.zip|0|0|read me.txt"},
      // Invalid UTF-8 in the path is written as U+FFFD.
      {fs::path(std::string("/d/caf\xe9.pes")), 3, 1, "", "/d/caf\xef\xbf\xbd.pes|3|1"},
      {"/d/\xc3\xa9t\xc3\xa9.pes", 3, 1, "", "/d/\xc3\xa9t\xc3\xa9.pes|3|1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(thumb_key_text(c.path, c.bytes, c.modified, c.inner), c.text);
    EXPECT_EQ(thumb_key(c.path, c.bytes, c.modified, c.inner), fnv1a(c.text));
  }
}

TEST(ThumbKey, FileNamesKeepSixteenDigits) {
  EXPECT_EQ(thumb_file_name(0), "0000000000000000.png");
  EXPECT_EQ(thumb_file_name(0xabcULL), "0000000000000abc.png");
  EXPECT_EQ(thumb_file_name(0xFEDCBA9876543210ULL), "fedcba9876543210.png");
}

TEST(ThumbPath, NoneWithoutAFolderAndANewNameForANewTime) {
  EXPECT_EQ(thumb_path(std::nullopt, "/d/a.pes", 1, 2, ""), std::nullopt);
  auto first = thumb_path(fs::path("/data/thumbs"), "/d/a.pes", 10, 1700000000, "");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->parent_path(), "/data/thumbs");
  EXPECT_EQ(first->filename(), thumb_file_name(fnv1a("/d/a.pes|10|1700000000")));
  EXPECT_EQ(thumb_path(fs::path("/data/thumbs"), "/d/a.pes", 10, 1700000000, ""), first);
  EXPECT_NE(thumb_path(fs::path("/data/thumbs"), "/d/a.pes", 10, 1700000001, ""), first);
}

std::string as_text(const PngBytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

void write(const fs::path& p, const PngBytes& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

struct RenderAndCache : ::testing::Test {
  test::ScratchDir dir;
  ActivityLog log;
  ScanOptions options;
  std::shared_ptr<std::atomic<bool>> written = std::make_shared<std::atomic<bool>>(false);
  int calls = 0;
  fs::path cache;
  const PngBytes a_png =
      *encode_png(std::vector<std::uint8_t>{200, 30, 30, 255}, 1, 1, PngPixels::Rgba8);

  void SetUp() override {
    options.thumbs = dir.path();
    options.pictures_written = written;
    cache = dir.path() / "0123456789abcdef.png";
  }
  RenderPng render(std::optional<PngBytes> png) {
    return [this, png]() -> Result<PngBytes, std::string> {
      ++calls;
      if (!png) return fail(std::string());
      return *png;
    };
  }
};

// A drawing that fails with a reason (the helper ended on it, or overran) is logged with the
// file's place, its name and the reason, as an error when the helper ended; the record stays
// without a picture.
TEST_F(RenderAndCache, AFailureWithAReasonIsLogged) {
  const std::string crashed = "the drawing crashed (signal 6)";
  struct Case {
    Found record;
    std::string reason;
    ActivityLevel level;
    std::string detail;
    std::string user;
  } cases[] = {
      {new_found("/d/a.svg", FoundKind::Artwork, "svg", 1, 1),
       "the drawing took more than 5 seconds", ActivityLevel::Warn,
       "/d/a.svg: no picture: the drawing took more than 5 seconds",
       "a.svg has no picture: the drawing took more than 5 seconds"},
      {new_found("/d/a.svg", FoundKind::Artwork, "svg", 1, 1), crashed, ActivityLevel::Error,
       "/d/a.svg: no picture: " + crashed, "a.svg has no picture: " + crashed},
      {new_found("/d/a.svg", FoundKind::Artwork, "svg", 1, 1), "the drawing stopped (status 1)",
       ActivityLevel::Error, "/d/a.svg: no picture: the drawing stopped (status 1)",
       "a.svg has no picture: the drawing stopped (status 1)"},
      {[] {
         Found f = new_found("/d/z.zip", FoundKind::Artwork, "svg", 1, 1);
         f.inner = "in/b.svg";
         f.name = "b.svg";
         return f;
       }(),
       crashed, ActivityLevel::Error, "/d/z.zip \u203a in/b.svg: no picture: " + crashed,
       "b.svg has no picture: " + crashed},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.detail);
    ActivityLog events_log;
    render_and_cache(options, cached_picture(options, cache), events_log, c.record,
                     [&] { return Result<PngBytes, std::string>(fail(c.reason)); });
    EXPECT_EQ(c.record.thumb, std::nullopt);
    auto events = activity_events(events_log);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].category, ActivityCategory::Thumbnails);
    EXPECT_EQ(events[0].level, c.level);
    EXPECT_EQ(events[0].detail, c.detail);
    EXPECT_EQ(events[0].user, c.user);
  }
}

TEST_F(RenderAndCache, DrawsWritesAndTimes) {
  Found record = new_found("/d/a.pes", FoundKind::Design, "pes", 1, 1);
  render_and_cache(options, cached_picture(options, cache), log, record, render(PngBytes{1, 2, 3}));
  EXPECT_EQ(calls, 1);
  // Written, and left for the scan to make durable with the others.
  EXPECT_TRUE(written->load());
  EXPECT_EQ(record.thumb, cache);
  EXPECT_GE(record.thumb_ms, 0.0);
  EXPECT_EQ(test::read_text(cache), "\x01\x02\x03");
  EXPECT_EQ(activity_size(log), 0u);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(RenderAndCache, ReusesAWholePictureWithoutDrawing) {
  write(cache, a_png);
  Found record = new_found("/d/a.pes", FoundKind::Design, "pes", 1, 1);
  render_and_cache(options, cached_picture(options, cache), log, record, render(PngBytes{9}));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(record.thumb, cache);
  EXPECT_EQ(record.thumb_ms, 0.0);
  EXPECT_EQ(test::read_text(cache), as_text(a_png));
  EXPECT_FALSE(written->load());

  // Without reuse the picture is drawn again and replaces the file.
  options.reuse = false;
  Found again = new_found("/d/a.pes", FoundKind::Design, "pes", 1, 1);
  render_and_cache(options, cached_picture(options, cache), log, again, render(PngBytes{9}));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(again.thumb, cache);
  EXPECT_EQ(test::read_text(cache), "\x09");
  EXPECT_TRUE(written->load());
}

// The reuse is decided once, before the file is read: what the cache holds by the time the
// picture is filled in no longer counts.
TEST_F(RenderAndCache, FollowsTheReuseDecidedBeforeTheRead) {
  CachedPicture reused = cached_picture(options, cache);
  EXPECT_FALSE(reused.reused);
  write(cache, a_png);
  Found drawn = new_found("/d/a.pes", FoundKind::Design, "pes", 1, 1);
  render_and_cache(options, reused, log, drawn, render(PngBytes{9}));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(test::read_text(cache), "\x09");

  write(cache, a_png);
  CachedPicture kept = cached_picture(options, cache);
  EXPECT_TRUE(kept.reused);
  EXPECT_EQ(kept.path, cache);
  fs::remove(cache);
  Found taken = new_found("/d/a.pes", FoundKind::Design, "pes", 1, 1);
  render_and_cache(options, kept, log, taken, render(PngBytes{9}));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(taken.thumb, cache);

  options.side = 0;
  write(cache, a_png);
  EXPECT_FALSE(cached_picture(options, cache).reused);
}

TEST_F(RenderAndCache, APictureThatIsNotAWholePngIsDrawnAgain) {
  // What a crash can leave of a picture renamed into place before its data reached the disk.
  const PngBytes cut_short(a_png.begin(), a_png.end() - 1);
  PngBytes zeroed = a_png;
  std::fill(zeroed.end() - 12, zeroed.end(), 0);
  PngBytes no_signature = a_png;
  no_signature[0] = 0;
  const PngBytes ends_only = [] {
    PngBytes b(kPngSignature.begin(), kPngSignature.end());
    b.insert(b.end(), kPngEnd.begin(), kPngEnd.end());
    return b;
  }();
  const std::pair<const char*, PngBytes> cases[] = {
      {"empty", {}},
      {"cut short", cut_short},
      {"zeros where it should end", zeroed},
      {"no signature", no_signature},
      {"the signature alone", PngBytes(kPngSignature.begin(), kPngSignature.end())},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    write(cache, bytes);
    Found record = new_found("/d/a.pes", FoundKind::Design, "pes", 1, 1);
    calls = 0;
    render_and_cache(options, cached_picture(options, cache), log, record, render(a_png));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(record.thumb, cache);
    EXPECT_EQ(test::read_text(cache), as_text(a_png));
  }
  // The check reads the two ends only: the smallest file with both counts as whole.
  write(cache, ends_only);
  Found record = new_found("/d/a.pes", FoundKind::Design, "pes", 1, 1);
  calls = 0;
  render_and_cache(options, cached_picture(options, cache), log, record, render(a_png));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(activity_size(log), 0u);
}

TEST_F(RenderAndCache, SideZeroDoesNothing) {
  write(cache, a_png);
  options.side = 0;
  Found record = new_found("/d/a.pes", FoundKind::Design, "pes", 1, 1);
  render_and_cache(options, cached_picture(options, cache), log, record, render(PngBytes{9}));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(record.thumb, std::nullopt);
  EXPECT_EQ(activity_size(log), 0u);
}

TEST_F(RenderAndCache, NoPictureOrNoCachePathLeavesThumbUnset) {
  Found record = new_found("/d/a.pes", FoundKind::Design, "pes", 1, 1);
  render_and_cache(options, cached_picture(options, cache), log, record, render(std::nullopt));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(record.thumb, std::nullopt);
  EXPECT_FALSE(fs::exists(cache));

  render_and_cache(options, cached_picture(options, std::nullopt), log, record,
                   render(PngBytes{1}));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(record.thumb, std::nullopt);
  EXPECT_EQ(activity_size(log), 0u);
  EXPECT_FALSE(written->load());
}

TEST_F(RenderAndCache, AFailedWriteIsLoggedAndLeavesNoTemporaryFile) {
  // A folder where the picture should go: it is no picture to reuse, and the rename over it
  // fails, even for root.
  fs::create_directory(cache);
  Found record = new_found("/d/a.pes", FoundKind::Design, "pes", 1, 1);
  render_and_cache(options, cached_picture(options, cache), log, record, render(PngBytes{1}));
  EXPECT_EQ(record.thumb, std::nullopt);
  auto events = activity_events(log);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].category, ActivityCategory::Thumbnails);
  EXPECT_EQ(events[0].level, ActivityLevel::Error);
  EXPECT_EQ(events[0].detail, cache.string() + ": Is a directory (os error 21)");
  EXPECT_EQ(events[0].user, std::nullopt);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  EXPECT_FALSE(written->load());

  // A thumbs folder that doesn't exist fails the same way, with its own text.
  fs::path missing = dir.path() / "no-such" / "0123456789abcdef.png";
  render_and_cache(options, cached_picture(options, missing), log, record, render(PngBytes{1}));
  events = activity_events(log);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].detail, missing.string() + ": No such file or directory (os error 2)");
}

// Back-dates a file, links not followed, as though it was written that long ago.
void written_ago(const fs::path& p, std::chrono::seconds age) {
  auto then = std::chrono::system_clock::now() - age;
  auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(then.time_since_epoch());
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = since.count() / 1'000'000'000;
  times[0].tv_nsec = times[1].tv_nsec = since.count() % 1'000'000'000;
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

TEST(PrunePictureCache, RemovesOnlyOldPicturesOfItsOwnNamesThatNoRecordNames) {
  test::ScratchDir dir;
  const fs::path& thumbs = dir.path();
  const std::vector<std::uint8_t> bytes = {1};
  const std::string named = "00000000000000aa.png";
  const std::string unnamed = "00000000000000bb.png";
  const std::string drawn_meanwhile = "00000000000000cc.png";
  // Names of other forms are never the cache's, whatever their age.
  const std::string others[] = {"00000000000000DD.png", "00000000000000d.png",
                                "00000000000000dd.PNG", ".00000000000000dd.png.Ab12Cd",
                                "notes.txt"};
  for (const std::string& name : {named, unnamed, drawn_meanwhile})
    dir.write(name, bytes);
  for (const std::string& name : others)
    dir.write(name, bytes);
  // A folder and a link of the cache's form are not pictures to remove.
  fs::create_directory(thumbs / "00000000000000ee.png");
  fs::create_symlink(thumbs / unnamed, thumbs / "00000000000000ff.png");
  for (const auto& entry : fs::directory_iterator(thumbs))
    if (entry.path().filename() != drawn_meanwhile)
      written_ago(entry.path(), std::chrono::hours(1));

  Found with_picture = new_found("/d/a.pes", FoundKind::Design, "pes", 1, 1);
  // The index names a picture by its path; only its file name counts here.
  with_picture.thumb = fs::path("/elsewhere/thumbs") / named;
  const Found records[] = {with_picture, new_found("/d/b.pes", FoundKind::Design, "pes", 1, 1)};
  auto start = std::chrono::system_clock::now() - std::chrono::minutes(1);
  EXPECT_EQ(prune_picture_cache(thumbs, pictures_named(records), start), 1u);

  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(thumbs))
    left.insert(entry.path().filename());
  std::set<std::string> expected = {named, drawn_meanwhile, "00000000000000ee.png",
                                    "00000000000000ff.png"};
  expected.insert(std::begin(others), std::end(others));
  EXPECT_EQ(left, expected);

  EXPECT_EQ(prune_picture_cache(thumbs / "missing", {}, start), 0u);
}

}  // namespace
}  // namespace skein
