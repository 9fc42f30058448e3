/*
 * Checks the reading of project containers, from the header through the deflated or sealed payload
 * to the chunks inside it. Most tests build a container with the kit, spoil or stretch one thing,
 * and pass it through `read`, which supplies the test key. What comes back is the last preview and
 * a summary taken from the META chunk. The later tests go below or beside the container: to the
 * payload's decryption, to the key file in the data folder and to the JSON rules for sizes, counts
 * and threads. Where the heap can be measured, a payload of the largest size shows that reading
 * does not hold it whole.
 */
#include "listed/project.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include <zlib.h>

#include "kit/files.h"
#include "kit/heap.h"
#include "kit/project.h"

namespace skein {
namespace {

using test::Bytes;
using test::project_chunk;

// Copies the parts one after another, so chunks can be laid out in a chosen order with stray bytes
// between or after them.
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The valid META that most tests share. Its width of 100 and height of 50 are the values later
// looked for in summaries. The chunk takes 28 bytes: an 8-byte head and 20 bytes of JSON.
const Bytes kMeta = project_chunk("META", R"({"size_mm":[100,50]})");

ProjectKey key() {
  auto k = test::test_project_key();
  return ProjectKey::from_bytes(k);
}

// Passes the key for plain containers too. Tests that need no key or a different one call
// `read_project_file` themselves.
std::optional<ProjectFile> read(const Bytes& file) {
  return read_project_file(file, key());
}

TEST(ProjectFile, PlainContainerGivesLastPreviewAndMeta) {
  auto only_meta = read(test::plain_project(kMeta));
  ASSERT_TRUE(only_meta);
  EXPECT_FALSE(only_meta->preview);
  ASSERT_TRUE(only_meta->summary);
  EXPECT_EQ(only_meta->summary->width_mm, 100);

  // A chunk of an unknown tag is stepped over, and of two PREV chunks the later one is kept. The
  // seven bytes at the end are one fewer than a chunk head of four tag and four length bytes, so
  // they count as stray and not as a broken chunk.
  Bytes chunks = concat({project_chunk("PREV", "first"), project_chunk("SKIP", "xyz"), kMeta,
                         project_chunk("PREV", "second"), Bytes{1, 2, 3, 4, 5, 6, 7}});
  auto project = read(test::plain_project(chunks));
  ASSERT_TRUE(project);
  ASSERT_TRUE(project->preview);
  EXPECT_EQ(std::string(project->preview->begin(), project->preview->end()), "second");

  // An empty PREV is still a preview: the optional is set and holds no bytes, unlike the container
  // without the chunk above.
  auto empty_preview = read(test::plain_project(concat({project_chunk("PREV", ""), kMeta})));
  ASSERT_TRUE(empty_preview && empty_preview->preview);
  EXPECT_TRUE(empty_preview->preview->empty());
}

// A container needs a META chunk, and its whole text must be one JSON value. Space around the
// value is allowed, but other text after it is not.
TEST(ProjectFile, MetaRules) {
  EXPECT_FALSE(read(test::plain_project(project_chunk("PREV", "x"))));
  // The last META decides, so a bad one spoils the file even after a good one.
  EXPECT_FALSE(read(test::plain_project(concat({kMeta, project_chunk("META", "not json")}))));
  EXPECT_FALSE(read(test::plain_project(project_chunk("META", R"({"a":1} x)"))));
  EXPECT_TRUE(read(test::plain_project(project_chunk("META", " {\"a\":1}\n "))));
  // An invalid META followed by a valid one: the last decides.
  EXPECT_TRUE(read(test::plain_project(concat({project_chunk("META", "{"), kMeta}))));
}

TEST(ProjectFile, MetaGivesTheSummaryAndBoundsItsDepth) {
  auto project = read(test::plain_project(project_chunk(
      "META", R"({"notes": [[1, {"x": 2}]], "size_mm": [3, 4], "trims": 2, "extra": "y"})")));
  ASSERT_TRUE(project);
  ASSERT_TRUE(project->summary);
  EXPECT_EQ(project->summary->width_mm, 3);
  EXPECT_EQ(project->summary->height_mm, 4);
  EXPECT_EQ(project->summary->trims, 2u);
  // Any valid JSON satisfies the container, but an array has no size to give, so the file reads
  // with no summary.
  auto array = read(test::plain_project(project_chunk("META", "[1, [2], {}]")));
  ASSERT_TRUE(array);
  EXPECT_FALSE(array->summary);

  // Puts the arrays inside an object, which is itself one level. 127 arrays therefore make 128
  // levels, the deepest accepted, and 128 arrays make 129, which is refused.
  auto nested = [](int levels) {
    return R"({"notes": )" + std::string(levels, '[') + std::string(levels, ']') + "}";
  };
  EXPECT_TRUE(read(test::plain_project(project_chunk("META", nested(127)))));
  EXPECT_FALSE(read(test::plain_project(project_chunk("META", nested(128)))));
  // Millions of levels from a file of a few kilobytes are refused without building them.
  EXPECT_FALSE(read(test::plain_project(project_chunk("META", std::string(4'000'000, '[')))));
}

TEST(ProjectFile, ChunkThatRunsPastThePayloadRejects) {
  // SKIP is a tag the reader has no use for, yet its length is still checked: a skipped chunk must
  // fit in the payload too.
  Bytes last = project_chunk("SKIP", "abcd");
  last.pop_back();  // the length now reaches one byte past the end
  EXPECT_FALSE(read(test::plain_project(concat({kMeta, last}))));
}

TEST(ProjectFile, UnpackedSizeCutsThePayload) {
  Bytes chunks = concat({kMeta, project_chunk("SKIP", "abcdef")});
  const auto whole = static_cast<std::uint32_t>(chunks.size());
  // Ending exactly at the cut is used; crossing it rejects.
  EXPECT_TRUE(read(test::plain_project(chunks, {.unpacked = whole})));
  // The declared size is an upper bound on what is read, so a payload that inflates to 100 bytes
  // less is accepted.
  EXPECT_TRUE(read(test::plain_project(chunks, {.unpacked = whole + 100})));
  // One byte less cuts off the last data byte of SKIP, whose head is still whole and promises six
  // bytes.
  EXPECT_FALSE(read(test::plain_project(chunks, {.unpacked = whole - 1})));
  // Cutting before the chunk head of the second chunk leaves stray bytes, which are ignored.
  EXPECT_TRUE(read(
      test::plain_project(chunks, {.unpacked = static_cast<std::uint32_t>(kMeta.size() + 7)})));
}

#if SKEIN_HEAP_PEAK
// Raw deflate of `head` followed by `zeros` zero bytes, made in pieces so that a payload of the
// largest unpacked size never has to be held to be written.
Bytes deflated_with_zeros(const Bytes& head, std::size_t zeros) {
  z_stream z{};
  // Negative window bits make zlib write raw deflate, with no zlib header or checksum around it.
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  const Bytes block(std::size_t{1} << 20, 0);
  Bytes out;
  Bytes piece(std::size_t{1} << 16);
  // Feeds `n` bytes of `in` and drains the output piece by piece. A full piece means that zlib may
  // hold more, so the loop goes round again. With Z_FINISH it goes on until the stream end is
  // reported, as the final block may not be out before then. The cast is there because zlib's
  // input pointer is not const by default.
  auto pump = [&](const Bytes& in, std::size_t n, int flush) {
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(n);
    int rc = Z_OK;
    do {
      z.next_out = piece.data();
      z.avail_out = static_cast<uInt>(piece.size());
      rc = deflate(&z, flush);
      out.insert(out.end(), piece.data(), piece.data() + (piece.size() - z.avail_out));
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  };
  pump(head, head.size(), Z_NO_FLUSH);
  // The same 1 MiB block of zeros is fed again and again, the last time only as far as needed.
  for (std::size_t left = zeros; left > 0;) {
    const std::size_t n = std::min(left, block.size());
    pump(block, n, Z_NO_FLUSH);
    left -= n;
  }
  // No input is left here; the call only closes the stream, so the block's contents are not read.
  pump(block, 0, Z_FINISH);
  deflateEnd(&z);
  return out;
}

// A payload that inflates to the largest unpacked size is walked as it inflates: what it costs
// is the chunks that are kept, not the payload (which was held whole, and copied, before).
TEST(ProjectFile, APayloadOfTheLargestSizeIsNeverHeldWhole) {
  const std::size_t cap = kMaxProjectUnpacked;
  const Bytes junk_head = project_chunk("JUNK", "");
  Bytes long_junk = concat({kMeta, junk_head});
  // What remains after META's 28 bytes and the 8-byte JUNK head, so `rest` is the cap less 36.
  // Written as the length of JUNK, it makes that chunk end exactly where the payload does.
  const std::uint32_t rest = static_cast<std::uint32_t>(cap - long_junk.size());
  // The length follows the four tag bytes and is stored lowest byte first, so byte `i` takes bits
  // 8i to 8i + 7.
  for (int i = 0; i < 4; ++i)
    long_junk[kMeta.size() + 4 + static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(rest >> (8 * i));
  Bytes too_long = concat({kMeta, project_chunk("PREV", "")});
  // The empty PREV chunk is also 8 bytes, so the same remainder applies, and one more reaches a
  // byte past the end. PREV is a kind that is kept, so the length has to be refused before room is
  // taken for it.
  const std::uint32_t past = rest + 1;
  for (int i = 0; i < 4; ++i)
    too_long[kMeta.size() + 4 + static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(past >> (8 * i));
  struct Case {
    const char* what;
    Bytes head;
    bool read;
  } cases[] = {
      // Zeros read as millions of empty chunks of no known tag, and no META among them.
      {"zeros only", {}, false},
      {"META, then one chunk to the very end", long_junk, true},
      {"META, then a chunk one byte longer than the rest", too_long, false},
  };
  for (const Case& c : cases) {
    // Zeros fill the payload from the end of the head up to the cap, so all three cases inflate to
    // the same size and differ only in how the chunks divide it.
    const Bytes file = test::plain_project_payload(deflated_with_zeros(c.head, cap - c.head.size()),
                                                   static_cast<std::uint32_t>(cap));
    // A small file matters to the measurement: the limit below is then about what inflating costs,
    // not about the input.
    ASSERT_LT(file.size(), std::size_t{1} << 20) << c.what;
    test::HeapPeak heap;
    auto project = read(file);
    EXPECT_LT(heap.peak(), std::size_t{16} << 20) << c.what;
    EXPECT_EQ(project.has_value(), c.read) << c.what;
    if (project) EXPECT_TRUE(project->summary) << c.what;
  }
}
#endif  // SKEIN_HEAP_PEAK

TEST(ProjectFile, HeaderChecks) {
  struct Case {
    const char* what;
    test::ProjectHeader header;
    bool ok;
  };
  // Each refused row changes one header field and leaves the others at their defaults, so the
  // refusal can come only from that field. The last two rows sit on either side of the size limit.
  const Case cases[] = {
      {"version 2", {}, true},
      {"version 1", {.version = 1}, false},
      {"version 3", {.version = 3}, false},
      {"flag 0x01", {.flags = 0x01}, false},
      {"flag 0x80", {.flags = 0x80}, false},
      {"reserved 1", {.reserved = 1}, false},
      {"largest unpacked size", {.unpacked = 268'435'456}, true},
      {"unpacked size past the limit", {.unpacked = 268'435'457}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read(test::plain_project(kMeta, c.header)).has_value(), c.ok) << c.what;

  Bytes good = test::plain_project(kMeta);
  Bytes bad_signature = good;
  bad_signature[3] = 'X';
  EXPECT_FALSE(read(bad_signature));
  // Nineteen bytes end inside the header, before any payload.
  EXPECT_FALSE(read(Bytes(good.begin(), good.begin() + 19)));
  Bytes short_payload = good;
  short_payload.pop_back();
  EXPECT_FALSE(read(short_payload));
  // Bytes after the payload are ignored in a plain container, while a payload one byte short is
  // refused.
  Bytes trailing = good;
  trailing.push_back(0xEE);
  EXPECT_TRUE(read(trailing));
  // A broken deflate stream: block type 3 is reserved.
  EXPECT_FALSE(read(test::plain_project_payload(Bytes{0x07, 0, 0, 0}, 100)));
}

TEST(ProjectFile, SealedContainer) {
  auto k = test::test_project_key();
  Bytes sealed = test::sealed_project(kMeta, k);
  auto project = read(sealed);
  ASSERT_TRUE(project);
  ASSERT_TRUE(project->summary);
  EXPECT_EQ(project->summary->height_mm, 50);

  // Without a key a sealed file is refused like a damaged one. A key that differs in a single bit
  // does no better.
  EXPECT_FALSE(read_project_file(sealed, std::nullopt));
  auto other = k;
  other[0] ^= 1;
  EXPECT_FALSE(read_project_file(sealed, ProjectKey::from_bytes(other)));
  EXPECT_FALSE(read(test::sealed_project(kMeta, k, 2)));
  // Flags 0x03 is refused even when sealed.
  EXPECT_FALSE(read(test::sealed_project(kMeta, k, 1, {.flags = 0x03})));
  // Every header byte is bound by the tag, including the reserved and nonce bytes.
  for (std::size_t at : {12u, 13u, 21u, 32u}) {
    // Starts from the sound file each time, so each flip is tested alone and two changes cannot
    // hide one another.
    Bytes changed = sealed;
    changed[at] ^= 0x01;
    EXPECT_FALSE(read(changed)) << at;
  }
  Bytes tail = sealed;
  tail.back() ^= 0x80;
  EXPECT_FALSE(read(tail));
}

TEST(ProjectFile, SealedLengthRules) {
  auto k = test::test_project_key();
  Bytes sealed = test::sealed_project(kMeta, k);
  Bytes cut(sealed.begin(), sealed.end() - 1);
  EXPECT_FALSE(read(cut));
  // 32 bytes are one short of the 33 header bytes that the decryption below takes as associated
  // data.
  Bytes header_only(sealed.begin(), sealed.begin() + 32);
  EXPECT_FALSE(read(header_only));

  auto pk = key();
  std::array<std::uint8_t, 33> aad{};
  std::array<std::uint8_t, 12> nonce{};
  // Calls the decryption directly, so these inputs are judged without the container's own checks
  // coming first.
  EXPECT_FALSE(decrypt_project_payload(1, Bytes(15, 0), aad, nonce, pk));
  EXPECT_FALSE(decrypt_project_payload(2, Bytes(16, 0), aad, nonce, pk));
}

TEST(ProjectKey, IsReadFromTheDataFolder) {
  test::ScratchDir dir;
  // A folder without the key file gives no key.
  EXPECT_FALSE(load_project_key(dir.path()));
  auto k = test::test_project_key();
  std::string hex;
  for (auto b : k)
    hex += fmt::format("{:02x}", b);
  // Opening the stream empties the file, and the temporary closes it at the end of the statement,
  // so the next load sees exactly this text.
  auto write = [&](const std::string& text) {
    std::ofstream(dir.path() / "project-key", std::ios::binary) << text;
  };
  // A line break after the digits is accepted, as an editor would leave one.
  write(hex + "\n");
  auto loaded = load_project_key(dir.path());
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(read_project_file(test::sealed_project(kMeta, k), loaded));
  // One digit too few is refused; below, the length is right again but the last character is no
  // hex digit.
  write(hex.substr(1));
  EXPECT_FALSE(load_project_key(dir.path()));
  write(hex.substr(0, 63) + "g");
  EXPECT_FALSE(load_project_key(dir.path()));
}

TEST(ThreadList, ReadsUsableEntries) {
  // Three of the eleven entries survive. Leading `#` signs or a `+` are passed over, but at least
  // one digit must follow. The value decides, not the number of digits: #000000001 gives 1, while
  // #123456789, also nine digits, is dropped. An entry that is no object, or has no colour text,
  // is skipped without harm to the rest.
  auto summary = test::summary_of_meta(R"({"size_mm": [1, 1], "thread_list": [
    {"color": "##ff0000", "name": "Red", "stitches": 12},
    {"color": "+00ff00", "stitches": 12.0},
    {"color": "#"},
    {"color": "-1"},
    {"color": "12G4"},
    {"color": "#123456789"},
    {"color": "#000000001", "stitches": -3},
    {"color": "+"},
    {"color": 255},
    "ff00ff",
    {"name": "no colour"}
  ]})");
  ASSERT_TRUE(summary);
  const std::vector<Thread>& threads = summary->threads;
  ASSERT_EQ(threads.size(), 3u);
  EXPECT_EQ(threads[0], (Thread{0xFF0000, "Red", 12, false}));
  // A count written as 12.0 is not an integer in JSON terms and gives 0, as does the negative
  // count of the next thread. The entry itself is kept.
  EXPECT_EQ(threads[1], (Thread{0x00FF00, "", 0, false}));
  EXPECT_EQ(threads[2], (Thread{0x1, "", 0, false}));
  auto not_a_list = test::summary_of_meta(R"({"size_mm": [1, 1], "thread_list": {}})");
  ASSERT_TRUE(not_a_list);
  EXPECT_TRUE(not_a_list->threads.empty());
}

}  // namespace
}  // namespace skein

namespace skein {
namespace {

std::optional<Summary> summary_of(const char* meta) {
  return test::summary_of_meta(meta);
}

TEST(ProjectSummary, FromMeta) {
  auto full = summary_of(R"({"size_mm": [120.5, 80], "stitches": 1500, "colors": 2,
      "trims": 3, "jumps": 9, "thread_list": [{"color": "#1D2B36", "name": "Navy"}]})");
  ASSERT_TRUE(full);
  // The JSON also has `jumps`, which sets nothing here: the expected summary has no value for it.
  Summary want;
  want.width_mm = 120.5f;
  want.height_mm = 80;
  want.stitches = 1500;
  want.color_stops = 2;
  want.trims = 3;
  want.threads = {Thread{0x1D2B36, "Navy", 0, false}};
  EXPECT_EQ(*full, want);

  // A missing second size gives height 0. The counts 1500.0 and -3 are not whole numbers from zero
  // up, so both become 0 and the summary still stands.
  auto one = summary_of(R"({"size_mm": [120], "stitches": 1500.0, "colors": -3})");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->width_mm, 120);
  EXPECT_EQ(one->height_mm, 0);
  EXPECT_EQ(one->stitches, 0u);
  EXPECT_EQ(one->color_stops, 0u);
  EXPECT_TRUE(one->threads.empty());

  // A size of the wrong type becomes 0 by itself, and its neighbour keeps its value.
  auto mixed = summary_of(R"({"size_mm": ["wide", 50.5], "thread_list": {"color": "ff"}})");
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->width_mm, 0);
  EXPECT_EQ(mixed->height_mm, 50.5f);
  EXPECT_TRUE(mixed->threads.empty());

  // An array under `size_mm` is what makes a summary. An object there, or no such key, gives none,
  // even with a valid stitch count beside it.
  EXPECT_FALSE(summary_of(R"({"size_mm": {"w": 1}, "stitches": 5})"));
  EXPECT_FALSE(summary_of(R"({"stitches": 5})"));
  EXPECT_FALSE(summary_of(R"([1, 2])"));
}

}  // namespace
}  // namespace skein
