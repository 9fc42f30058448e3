/*
 * Checks the parts of the hand-off that need no socket: which asked paths are kept, how files are
 * named and typed, how codes are made, how long batches live, and how a request head is read. The
 * state is a plain HandoffState that each test fills by hand. The clock time is passed to
 * prune_handoffs and the random source to make_handoff_code, so ages and failures are tested
 * without waiting or chance.
 */
#include <gtest/gtest.h>

#include "handoff/handoff.h"
#include "scan/inspect.h"

namespace skein {
namespace {

// Makes the index record of a file that was read well: a Design gets a Summary and an Artwork gets
// an Art. Tests that need a refused file or an archive member change the record afterwards.
Found record(std::string path, FoundKind kind, std::string format) {
  Found f = new_found(path, kind, std::move(format), 10, 0);
  if (kind == FoundKind::Design) f.summary = Summary{};
  if (kind == FoundKind::Artwork) f.art = Art{};
  return f;
}

TEST(HandoffKeepRule, KeepsShownLooseFilesAndTheWebAppsProjects) {
  std::vector<Found> records;
  records.push_back(record("/p/rose.dst", FoundKind::Design, "dst"));
  records.push_back(record("/p/leaf.svg", FoundKind::Artwork, "svg"));
  records.push_back(record("/p/quilt.cvp", FoundKind::Listed, "cvp"));
  records.push_back(
      record("/p/work.emb", FoundKind::Listed, "emb"));  // another program's working file
  records.push_back(
      record("/p/pfaff.vip", FoundKind::Listed, "vip"));  // a machine file no reader draws
  // The path is the archive's and inner names the file within it, so this record is no loose file
  // although its kind and format would pass.
  Found member = record("/p/pack.zip", FoundKind::Design, "pes");
  member.inner = "pack/rose.pes";
  records.push_back(member);
  Found alphabet = record("/p/abc.zip", FoundKind::Alphabet, "zip");
  alphabet.alphabet = Alphabet{};
  records.push_back(alphabet);
  // A design that could not be read: it has an error and no summary, and must be dropped.
  Found refused = record("/p/bad.dst", FoundKind::Design, "dst");
  refused.summary.reset();
  refused.error = "damaged";
  records.push_back(refused);

  std::vector<std::string> asked = {"/p/rose.dst",  "/p/pack.zip",    "/p/leaf.svg", "/p/abc.zip",
                                    "/p/work.emb",  "/p/pfaff.vip",   "/p/bad.dst",  "/p/gone.dst",
                                    "/p/quilt.cvp", "/p//./rose.dst/"};
  // Ten paths are asked for and four kept, in the order asked: the second spelling of rose.dst
  // comes last although its record is the first. /p/gone.dst has no record at all. Each kept path
  // carries the size cap of its kind.
  std::vector<KeptPath> kept = filter_handoff_paths(records, asked);
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_EQ(kept[0].path, "/p/rose.dst");
  EXPECT_EQ(kept[0].cap, kDesignCap);
  EXPECT_EQ(kept[1].path, "/p/leaf.svg");
  EXPECT_EQ(kept[1].cap, kArtworkCap);
  EXPECT_EQ(kept[2].path, "/p/quilt.cvp");
  EXPECT_EQ(kept[2].cap, kListedCap);
  // The requested text is what is kept, the same file asked for twice gives two entries.
  EXPECT_EQ(kept[3].path, "/p//./rose.dst/");

  // Paths are matched with their case, so /P is another folder than /p.
  EXPECT_TRUE(filter_handoff_paths(records, std::vector<std::string>{"/P/rose.dst"}).empty());
  EXPECT_TRUE(filter_handoff_paths({}, asked).empty());
}

TEST(HandoffKeepRule, AZipWithAShownMemberIsDroppedEvenWhenAnotherRecordOfItWouldPass) {
  // A path passes when any one record passes all four tests, in the index's order.
  Found member = record("/p/pack.zip", FoundKind::Design, "pes");
  member.inner = "a.pes";
  // A Listed cvp is kept when it is a loose file, so inner is the one thing that drops this
  // record.
  Found later = record("/p/pack.zip", FoundKind::Listed, "cvp");
  later.inner = "b.cvp";
  std::vector<Found> records = {member, later};
  EXPECT_TRUE(filter_handoff_paths(records, std::vector<std::string>{"/p/pack.zip"}).empty());
}

TEST(HandoffKeepRule, ADesignWhoseNameIsNotUtf8IsKeptByItsTextAsItsOwnPath) {
  // The lone byte e9 is not valid UTF-8. In text it becomes U+FFFD, the bytes ef bf bd, and that
  // text is all an asker can send back.
  const std::string latin1 = "/p/caf\xe9.dst";
  const std::string text = "/p/caf\xef\xbf\xbd.dst";
  std::vector<Found> records = {record("/p/rose.dst", FoundKind::Design, "dst"),
                                record(latin1, FoundKind::Design, "dst")};
  std::vector<KeptPath> kept = filter_handoff_paths(records, std::vector<std::string>{text});
  ASSERT_EQ(kept.size(), 1u);
  // The kept path has the raw bytes of the record, because the text with U+FFFD names no file on
  // disk; only the batch's file name uses the text.
  EXPECT_EQ(kept[0].path, latin1);
  EXPECT_EQ(batch_file_name(kept[0].path), "caf\xef\xbf\xbd.dst");

  // A second file of the same text: the text names neither, and nothing is kept.
  records.push_back(record("/p/caf\xe8.dst", FoundKind::Design, "dst"));
  EXPECT_TRUE(filter_handoff_paths(records, std::vector<std::string>{text}).empty());
}

TEST(HandoffBatchFiles, NamesAndTypes) {
  struct Case {
    std::string path, name, type;
  };
  // The type follows what comes after the last dot, in either case, so leaf.svg.dst is no SVG. A
  // trailing slash is dropped before the name is taken, and a path with no name left becomes
  // design.
  const Case cases[] = {
      {"/p/rose.dst", "rose.dst", "application/octet-stream"},
      {"/p/leaf.SVG", "leaf.SVG", "image/svg+xml"},
      {"/p/leaf.", "leaf.", "application/octet-stream"},
      {"/p/leaf.svg.dst", "leaf.svg.dst", "application/octet-stream"},
      {"/p/svg", "svg", "image/svg+xml"},  // no dot: the whole name is its last part
      {"/p/.svg", ".svg", "image/svg+xml"},
      {"/p/dir/", "dir", "application/octet-stream"},
      {"/", "design", "application/octet-stream"},
      {"/p/caf\xe9.svg", "caf\xef\xbf\xbd.svg", "image/svg+xml"},
  };
  for (const Case& c : cases) {
    std::string name = batch_file_name(c.path);
    EXPECT_EQ(name, c.name) << c.path;
    // The type is worked out from the name just made, not from the path.
    EXPECT_EQ(batch_file_type(name), c.type) << c.path;
  }
}

TEST(HandoffCode, SixteenRandomBytesAsLowerCaseHex) {
  auto counting = [](std::span<std::uint8_t> bytes) -> Result<void, int> {
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<std::uint8_t>(i * 17);
    return {};
  };
  EXPECT_EQ(make_handoff_code(counting).value(), "00112233445566778899aabbccddeeff");

  // The source's error number must end up in the message, and no code may be made.
  auto broken = [](std::span<std::uint8_t>) -> Result<void, int> { return fail(38); };
  auto code = make_handoff_code(broken);
  ASSERT_FALSE(code.ok());
  EXPECT_EQ(code.error(), "no random numbers: OS Error: 38");

  // A null source stands for the real one. 16 bytes give 32 digits, and two calls must differ.
  auto real = make_handoff_code(nullptr);
  ASSERT_TRUE(real.ok());
  EXPECT_EQ(real->size(), 32u);
  EXPECT_EQ(real->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*real, make_handoff_code(nullptr).value());
}

// Makes a batch with one file for each size, so the sizes add up to what held_bytes should report.
Batch batch_of(std::vector<std::size_t> sizes, HandoffClock::time_point created) {
  Batch b;
  b.created = created;
  for (std::size_t size : sizes)
    b.files.push_back({"f", std::vector<std::uint8_t>(size, 1), "application/octet-stream"});
  return b;
}

TEST(HandoffPrune, EndsBatchesAtTheirAgeOrWhenEveryFileIsTaken) {
  auto t = HandoffClock::now();
  HandoffState state;
  state.batches["young"] = batch_of({3}, t);
  state.batches["old"] = batch_of({3}, t);
  // A file of no bytes is still waiting to be taken: its contents are an empty vector, not an
  // absent one.
  state.batches["empty-file"] = batch_of({0}, t);
  state.batches["future"] = batch_of({3}, t + std::chrono::hours(1));
  state.batches["taken"] = batch_of({3, 4}, t);

  ASSERT_TRUE(take_handoff_file(state, "taken", 0));
  prune_handoffs(state, t + std::chrono::seconds(299));
  // One second before the age limit nothing has ended, and taken still has its second file
  // waiting.
  EXPECT_EQ(state.batches.size(), 5u);
  ASSERT_TRUE(take_handoff_file(state, "taken", 1));
  prune_handoffs(state, t + std::chrono::seconds(299));
  EXPECT_EQ(state.batches.count("taken"), 0u);
  // young, old and future hold 3 bytes each and empty-file none, which makes 9; the batch called
  // taken is gone.
  EXPECT_EQ(held_bytes(state), 9u);

  // Now young is 299 seconds old at the next prune while old is exactly 300, so the limit itself
  // already ends a batch. future was created after that time, has a negative age and stays.
  state.batches["young"].created = t + std::chrono::seconds(1);
  prune_handoffs(state, t + std::chrono::seconds(300));
  EXPECT_EQ(state.batches.count("old"), 0u);
  EXPECT_EQ(state.batches.count("empty-file"), 0u);
  EXPECT_EQ(state.batches.count("young"), 1u);
  EXPECT_EQ(state.batches.count("future"), 1u);
}

TEST(HandoffTake, EachFileOnceAndInRange) {
  HandoffState state;
  state.batches["c"] = batch_of({2, 0}, HandoffClock::now());
  EXPECT_FALSE(take_handoff_file(state, "d", 0));
  // The batch has two files, so 2 is the first index out of range.
  EXPECT_FALSE(take_handoff_file(state, "c", 2));
  // An empty file is handed out as a value with no bytes, which callers must tell apart from no
  // value. Asking again gives no value, as for any file already taken.
  auto empty = take_handoff_file(state, "c", 1);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->bytes.empty());
  EXPECT_FALSE(take_handoff_file(state, "c", 1));
  auto first = take_handoff_file(state, "c", 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->bytes, std::vector<std::uint8_t>(2, 1));
  EXPECT_FALSE(take_handoff_file(state, "c", 0));
}

TEST(HandoffManifest, CompactJsonWithEscapedNames) {
  Batch b;
  b.files.push_back(
      {"say \"hi\"\\\n.dst", std::vector<std::uint8_t>{}, "application/octet-stream"});
  // A file without contents, as one already taken, keeps its place in the list, so the indexes of
  // the others don't shift.
  b.files.push_back({"r\xc3\xb6se.svg", std::nullopt, "image/svg+xml"});
  EXPECT_EQ(handoff_manifest_json(b),
            "{\"files\":[{\"name\":\"say \\\"hi\\\"\\\\\\n.dst\",\"type\":\"application/"
            "octet-stream\"},{\"name\":\"r\xc3\xb6se.svg\",\"type\":\"image/svg+xml\"}]}");
  // A batch without files still gives the files key, with an empty array.
  EXPECT_EQ(handoff_manifest_json(Batch{}), "{\"files\":[]}");
}

TEST(HandoffOrigins, LocalOnesOnlyInDeveloperBuilds) {
  HandoffSettings s;
  s.web_app_origin = "https://a.example";
  s.hosting_origins = {"https://b.example", "https://c.example"};
  // The order is part of what is checked: the web app first, then the hosting origins, with the
  // local ones in front of both in a developer build.
  EXPECT_EQ(allowed_origins(s), (std::vector<std::string>{"https://a.example", "https://b.example",
                                                          "https://c.example"}));
  s.developer = true;
  EXPECT_EQ(
      allowed_origins(s),
      (std::vector<std::string>{"http://localhost:8080", "http://127.0.0.1:8080",
                                "https://a.example", "https://b.example", "https://c.example"}));
  EXPECT_TRUE(build_handoff_settings().web_app_origin.starts_with("https://"));
  EXPECT_TRUE(build_handoff_settings().hosting_origins[0].starts_with("https://"));
  EXPECT_TRUE(build_handoff_settings().hosting_origins[1].starts_with("https://"));
}

TEST(HandoffRequestHead, ReadingStopsAtTheBlankLineOrPastTheLimit) {
  EXPECT_FALSE(head_read_done("GET / HTTP/1.1\r\n"));
  EXPECT_TRUE(head_read_done("GET / HTTP/1.1\r\n\r\n"));
  EXPECT_TRUE(head_read_done("\r\n\r\n"));
  // Without a blank line, reading goes on up to 16,383 bytes and ends at 16,384, so an endless
  // head can't grow without bound.
  EXPECT_FALSE(head_read_done(std::string(16'383, 'a')));
  EXPECT_TRUE(head_read_done(std::string(16'384, 'a')));
}

TEST(HandoffRequestHead, RequestLineAndOrigin) {
  struct Case {
    std::string head;
    bool complete;
    std::string method, target;
    std::optional<std::string> origin;
  };
  // Header names match in any case and with blanks around them. The first Origin line decides, so
  // an empty one hides a good one after it. The value is kept as sent, port and path included. A
  // head without its blank line is parsed as far as it goes but is not complete, and two spaces
  // after the method leave the target empty.
  const Case cases[] = {
      {"GET /batch/c HTTP/1.1\r\nHost: x\r\nOrigin: https://a.example\r\n\r\n", true, "GET",
       "/batch/c", "https://a.example"},
      {"OPTIONS /x HTTP/1.1\r\nORIGIN:https://a.example\r\n\r\n", true, "OPTIONS", "/x",
       "https://a.example"},
      {"GET / HTTP/1.1\r\n  origin \t:  https://a.example  \r\n\r\n", true, "GET", "/",
       "https://a.example"},
      {"GET / HTTP/1.1\r\nOrigin:\r\nOrigin: https://a.example\r\n\r\n", true, "GET", "/",
       std::nullopt},
      {"GET / HTTP/1.1\r\nX-Origin: https://a.example\r\n\r\n", true, "GET", "/", std::nullopt},
      {"GET / HTTP/1.1\r\nOrigin: https://a.example:443/x\r\n\r\n", true, "GET", "/",
       "https://a.example:443/x"},
      // A body is no head: its lines never count as headers.
      {"POST / HTTP/1.1\r\nContent-Length: 27\r\n\r\nOrigin: https://a.example\r\n", true, "POST",
       "/", std::nullopt},
      {"GET /x HTTP/1.1\r\nOrigin: https://a.example", false, "GET", "/x", "https://a.example"},
      {"GET", false, "GET", "", std::nullopt},
      {"", false, "", "", std::nullopt},
      {"GET  /x HTTP/1.1\r\n\r\n", true, "GET", "", std::nullopt},
  };
  for (const Case& c : cases) {
    HandoffRequest r = parse_handoff_request(c.head);
    EXPECT_EQ(r.complete, c.complete) << c.head;
    EXPECT_EQ(r.method, c.method) << c.head;
    EXPECT_EQ(r.target, c.target) << c.head;
    EXPECT_EQ(r.origin, c.origin) << c.head;
  }
  // The invalid byte ff becomes U+FFFD, so the request line kept is valid UTF-8.
  EXPECT_EQ(parse_handoff_request("GET /\xff HTTP/1.1\r\n\r\n").request_line,
            "GET /\xef\xbf\xbd HTTP/1.1");
}

}  // namespace
}  // namespace skein
