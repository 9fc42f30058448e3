/*
 * Checks how found records and places are stored as JSON and read back. The first tests stay in
 * memory: records are written with write_found or index_json, compared as exact text, and read
 * again with read_index. The next ones feed the reader hand-written text to pin which types,
 * omissions and forms it takes, and where it fails. The IndexFiles tests go through the disk with
 * save_json, load_index and load_places, where a failed load gives an empty list and a failed save
 * keeps the previous file and logs one event.
 */
#include "scan/index_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "kit/files.h"
#include "kit/found_records.h"
#include "scan/found.h"
#include "scan/json_write.h"

namespace skein {
namespace {

namespace fs = std::filesystem;

// write_found appends to its string, so a fresh one holds just this record.
std::string text_of(const Found& f) {
  std::string out;
  write_found(out, f);
  return out;
}

// Wraps the record in an array because read_index takes a whole list. The added bracket moves what
// is on the first line one column to the right, which shows in the positions of the error
// messages.
Result<Found> read_one(const std::string& record) {
  auto list = read_index("[" + record + "]");
  if (!list) return fail(std::move(list).error());
  if (list->size() != 1) return fail("not one record");
  return std::move(list->front());
}

// A record with only the fields that must be there, and one field replaced or added.
std::string minimal(const std::string& extra = "") {
  // extra goes in just before the closing brace, so it has to start with its own comma.
  return "{\"path\":\"/a.pes\",\"format\":\"pes\",\"bytes\":1,\"modified\":2,\"read_ms\":3,"
         "\"thumb_ms\":4" +
         extra + "}";
}

// Leaves out jumps, which a summary must have, so the result is complete only if extra adds it.
// That lets one helper make both the good and the failing summaries.
std::string summary_text(const std::string& extra = "") {
  return "{\"width_mm\":1,\"height_mm\":2,\"stitches\":3,\"threads\":[],\"color_stops\":4,"
         "\"trims\":5" +
         extra + "}";
}

// Gives each test a scratch folder of its own, so that names() can show exactly what a save left
// behind.
class IndexFiles : public testing::Test {
 protected:
  static std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void put(const fs::path& p, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the test goes on.
    std::ofstream(p, std::ios::binary) << text;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir_))
      out.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted to be comparable.
    std::sort(out.begin(), out.end());
    return out;
  }
  test::ScratchDir scratch_;
  // Has to stay below scratch_: members are initialised in the order they are declared, and this
  // one reads the other.
  fs::path dir_ = scratch_.path();
};

TEST(FoundRecord, NewFoundAndTheShownRule) {
  Found f = new_found("/x/Rose.pes", FoundKind::Design, "pes", 1234, 17.5);
  EXPECT_EQ(f.path, "/x/Rose.pes");
  EXPECT_EQ(f.kind, FoundKind::Design);
  EXPECT_EQ(f.format, "pes");
  EXPECT_EQ(f.bytes, 1234u);
  EXPECT_EQ(f.modified, 17.5);
  EXPECT_EQ(f.read_ms, 0);
  EXPECT_EQ(f.thumb_ms, 0);
  EXPECT_EQ(f.fingerprint, 0u);
  EXPECT_EQ(f.zip_folder, "");
  EXPECT_TRUE(f.formats.empty() && f.docs.empty());
  EXPECT_FALSE(f.thumb || f.summary || f.art || f.inner || f.name || f.alphabet || f.error ||
               f.error_key || f.error_detail);

  // A design is shown once it has a summary, art or an alphabet, while a listed file is shown with
  // none of them. The copies below each add one part to the bare record, so each part is proved to
  // be enough alone.
  EXPECT_FALSE(is_shown(f));
  EXPECT_TRUE(is_shown(new_found("/x/a.emb", FoundKind::Listed, "emb", 0, 0)));
  Found s = f;
  s.summary = Summary{};
  EXPECT_TRUE(is_shown(s));
  Found a = f;
  a.art = Art{};
  EXPECT_TRUE(is_shown(a));
  Found z = f;
  z.alphabet = Alphabet{};
  EXPECT_TRUE(is_shown(z));
}

// The values are distinct where the types allow it, so a swapped width and height would show. The
// svg text has no place in Art and is dropped.
TEST(FoundRecord, ArtIsTheFactsWithoutTheDrawing) {
  ArtFacts facts;
  facts.colors = {1, 2};
  facts.shapes = 7;
  facts.width_mm = 10.5f;
  facts.height_mm = 20.25f;
  facts.gradients = true;
  facts.text = true;
  facts.svg = "<svg/>";
  EXPECT_EQ(art_from_facts(facts), (Art{10.5f, 20.25f, 7, {1, 2}, true, true}));
}

// Compares the full text, so a change in key order, spacing or number format fails here. Empty
// optionals are written as null and empty lists as [], not left out. The colour is a plain decimal
// number: 0x1D2B36 becomes 1911606.
TEST(IndexJson, LooseDesignIsWrittenExactly) {
  Found f = new_found("/home/ann/Rose.pes", FoundKind::Design, "pes", 2048, 1712345678.25);
  f.read_ms = 1.5;
  f.thumb_ms = 12;
  f.thumb = "/d/thumbs/00000000000000ff.png";
  f.summary = Summary{12.3f, 45.6f, 100, {{0x1D2B36, "Navy", 100, false}}, 0, 1, 2};
  f.fingerprint = 99;
  EXPECT_EQ(text_of(f),
            "{\"path\":\"/home/ann/Rose.pes\",\"kind\":\"design\",\"format\":\"pes\","
            "\"bytes\":2048,\"modified\":1712345678.25,\"read_ms\":1.5,\"thumb_ms\":12,"
            "\"thumb\":\"/d/thumbs/00000000000000ff.png\","
            "\"summary\":{\"width_mm\":12.3,\"height_mm\":45.6,\"stitches\":100,"
            "\"threads\":[{\"color\":1911606,\"name\":\"Navy\",\"stitches\":100,"
            "\"stand_in\":false}],\"color_stops\":0,\"trims\":1,\"jumps\":2},"
            "\"art\":null,\"inner\":null,\"name\":null,\"zip_folder\":\"\",\"formats\":[],"
            "\"alphabet\":null,\"docs\":[],\"fingerprint\":99,\"error\":null,"
            "\"error_key\":null,\"error_detail\":null}");
  std::size_t left_out = 0;
  EXPECT_EQ(index_json({}, left_out), "[]");
  EXPECT_EQ(places_json({}, left_out), "[]");
}

TEST(IndexJson, KeysInDeclarationOrderAtEveryLevel) {
  // ordered_json keeps the keys as they stand in the text; plain nlohmann::json would sort them
  // and hide a wrong order.
  auto j = nlohmann::ordered_json::parse(text_of(test::full_found()));
  auto keys = [](const nlohmann::ordered_json& o) {
    std::vector<std::string> out;
    for (auto& [k, v] : o.items())
      out.push_back(k);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(keys(j), (V{"path",    "kind",        "format",     "bytes",     "modified",
                        "read_ms", "thumb_ms",    "thumb",      "summary",   "art",
                        "inner",   "name",        "zip_folder", "formats",   "alphabet",
                        "docs",    "fingerprint", "error",      "error_key", "error_detail"}));
  EXPECT_EQ(keys(j["summary"]),
            (V{"width_mm", "height_mm", "stitches", "threads", "color_stops", "trims", "jumps"}));
  EXPECT_EQ(keys(j["summary"]["threads"][0]), (V{"color", "name", "stitches", "stand_in"}));
  EXPECT_EQ(keys(j["art"]), (V{"width_mm", "height_mm", "shapes", "colors", "gradients", "text"}));
  EXPECT_EQ(keys(j["alphabet"]), (V{"chars", "entries", "formats", "styles"}));
}

TEST(IndexJson, EveryFieldRoundTrips) {
  Found full = test::full_found();
  auto back = read_one(text_of(full));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, full);

  // The other extreme from the full record: the optional fields are empty, so their nulls have to
  // come back as empty too.
  Found bare = new_found("/x/y.dst", FoundKind::Design, "dst", 0, 0);
  back = read_one(text_of(bare));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, bare);

  auto index = test::generated_index(500, 7);
  // Starts at 1 to prove that index_json sets the count itself and doesn't add to what the caller
  // had there.
  std::size_t left_out = 1;
  auto read = read_index(index_json(index, left_out));
  EXPECT_EQ(left_out, 0u);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, index);
}

TEST(IndexJson, ExtremeNumbersRoundTrip) {
  // UINT64_MAX has no exact double, so it survives only if whole numbers are written and read as
  // integers all the way.
  Found f = new_found("/n", FoundKind::Design, "pes", UINT64_MAX, 1e300);
  f.read_ms = 5e-324;  // the smallest double
  f.thumb_ms = -0.0;
  f.fingerprint = UINT64_MAX;
  f.summary = Summary{std::numeric_limits<float>::max(),
                      std::numeric_limits<float>::denorm_min(),
                      UINT64_MAX,
                      {{0xFFFFFFFFu, "", UINT64_MAX, true}},
                      0,
                      0,
                      0};
  // Neither 0.1 nor a third is exact in binary, so the text must have enough digits to find the
  // same float again.
  f.art = Art{0.1f, 1.0f / 3.0f, 0, {0, 0xFFFFFFFFu}, false, true};
  auto back = read_one(text_of(f));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, f);
  // -0.0 == 0.0 is true, so the comparison of the records can't see a lost sign.
  EXPECT_TRUE(std::signbit(back->thumb_ms));
}

// Floats are written with the fewest digits that read back the same at their own width. That is
// why 12.3f gives "12.3" as a float but "12.300000190734863" once widened to a double: a width
// sent through the double writer would fill the file with such digits.
TEST(JsonWrite, ShortestFloatsAtTheFieldsWidth) {
  struct Case {
    float f32;
    const char* as_f32;
  } f32_cases[] = {{12.3f, "12.3"},  {0.1f, "0.1"},   {98.7f, "98.7"},          {3.0f, "3"},
                   {1e-7f, "1e-07"}, {-2.5f, "-2.5"}, {16777216.0f, "16777216"}};
  for (auto& c : f32_cases) {
    std::string out;
    write_json_f32(out, c.f32);
    EXPECT_EQ(out, c.as_f32);
  }
  struct Case64 {
    double f64;
    const char* as_f64;
  } f64_cases[] = {{0.1, "0.1"},
                   {1712345678.1234567, "1712345678.1234567"},
                   {12.0, "12"},
                   {static_cast<double>(12.3f), "12.300000190734863"}};
  for (auto& c : f64_cases) {
    std::string out;
    write_json_f64(out, c.f64);
    EXPECT_EQ(out, c.as_f64);
  }
  // Not finite: infinities as numbers beyond every float, which read back as infinities.
  std::string out;
  write_json_f64(out, std::numeric_limits<double>::infinity());
  out += ',';
  write_json_f32(out, -std::numeric_limits<float>::infinity());
  out += ',';
  write_json_f64(out, std::nan(""));
  // JSON has no text for infinity or NaN. 1e999 is valid JSON and too large for a double, so it
  // reads as infinity, while NaN becomes 0 and is not restored.
  EXPECT_EQ(out, "1e999,-1e999,0");

  Found f = new_found("/i", FoundKind::Design, "pes", 0, std::numeric_limits<double>::infinity());
  f.summary = Summary{std::numeric_limits<float>::infinity(), std::nanf(""), 0, {}, 0, 0, 0};
  auto back = read_one(text_of(f));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->modified, std::numeric_limits<double>::infinity());
  EXPECT_EQ(back->summary->width_mm, std::numeric_limits<float>::infinity());
  // This was NaN before it was written.
  EXPECT_EQ(back->summary->height_mm, 0.0f);
}

// Control characters, quotes and backslashes are escaped; DEL, slashes and text beyond ASCII pass
// unchanged. The control characters need an explicit length because the first is a zero byte, and
// the last literal is split because "b" would otherwise be read as part of the hex escape.
TEST(JsonWrite, OnlyWhatJsonRequiresIsEscaped) {
  struct Case {
    std::string text;
    const char* json;
  } cases[] = {
      {"plain", "\"plain\""},
      {"C:\\Designs\\a.pes", "\"C:\\\\Designs\\\\a.pes\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
      {"\x7f/</script>", "\"\x7f/</script>\""},
      {"Blümchen ✿ 😀", "\"Blümchen ✿ 😀\""},
      // Bytes that are not UTF-8 can't be JSON text: each bad sequence becomes U+FFFD.
      {"a\xff"
       "b\xc3",
       "\"a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD\""},
  };
  for (auto& c : cases) {
    std::string out;
    write_json_string(out, c.text);
    EXPECT_EQ(out, c.json);
  }
}

TEST(IndexRead, MissingFieldsAndTheirDefaults) {
  auto f = read_one(minimal());
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(f->kind, FoundKind::Unknown);
  EXPECT_EQ(f->zip_folder, "");
  EXPECT_EQ(f->fingerprint, 0u);
  EXPECT_TRUE(f->formats.empty() && f->docs.empty());
  EXPECT_FALSE(f->thumb || f->summary || f->art || f->inner || f->name || f->alphabet || f->error ||
               f->error_key || f->error_detail);
  EXPECT_EQ(f->modified, 2.0);  // an integer is that many seconds

  // Takes the required fields out of the text one by one. None of their values holds a comma or a
  // brace, so the first one after the key ends the field.
  for (const char* required : {"path", "format", "bytes", "modified", "read_ms", "thumb_ms"}) {
    std::string text = minimal();
    auto at = text.find(std::string("\"") + required + "\"");
    auto end = text.find_first_of(",}", at);
    // Removes the comma after the field along with it. The last field, thumb_ms, is followed by
    // the brace, so the comma before it is left over and the next line removes that one.
    text.erase(at, end - at + (text[end] == ',' ? 1 : 0));
    if (text[text.size() - 2] == ',') text.erase(text.size() - 2, 1);
    auto r = read_one(text);
    ASSERT_FALSE(r) << required;
    EXPECT_NE(r.error().find(std::string("missing field `") + required + "` in Found"),
              std::string::npos)
        << r.error();
  }
  auto missing = read_one(minimal().substr(0, 0) +
                          "{\"format\":\"pes\",\"bytes\":1,"
                          "\"modified\":2,\"read_ms\":3,\"thumb_ms\":4}");
  ASSERT_FALSE(missing);
  // Column 2 is where the record starts, after the bracket that read_one puts in front.
  EXPECT_EQ(missing.error(), "missing field `path` in Found at line 1 column 2");
}

// Each kind is stored by its name. A name this version doesn't know reads as Unknown, which is
// stored as the empty name that a missing kind reads as.
TEST(IndexRead, KindsByTheirNames) {
  struct Case {
    std::string name;
    FoundKind kind;
    std::string stored;
  } cases[] = {
      {"design", FoundKind::Design, "design"},
      {"artwork", FoundKind::Artwork, "artwork"},
      {"listed", FoundKind::Listed, "listed"},
      {"alphabet", FoundKind::Alphabet, "alphabet"},
      {"", FoundKind::Unknown, ""},
      {"Design", FoundKind::Unknown, ""},
      {"zip", FoundKind::Unknown, ""},
  };
  for (const Case& c : cases) {
    // The comparison is by exact case, so "Design" is as unknown as "zip". Writing such a record
    // again stores the empty name and loses the original one.
    auto f = read_one(minimal(",\"kind\":\"" + c.name + "\""));
    ASSERT_TRUE(f) << f.error();
    EXPECT_EQ(f->kind, c.kind) << c.name;
    EXPECT_EQ(found_kind_name(f->kind), c.stored) << c.name;
    EXPECT_NE(text_of(*f).find(",\"kind\":\"" + c.stored + "\","), std::string::npos) << c.name;
  }
}

// Integers must be written as integers and fit the field: 18446744073709551615 (2^64 - 1) is read,
// one more is not, and 12.0, 1e2 and -0 fail although their values are whole. Colours stop at
// 4294967295 (2^32 - 1). A flag has to be true or false, so 0 fails for gradients.
TEST(IndexRead, TypeRulesOfEachField) {
  // Null is taken for the optional fields, such as inner, thumb and summary, and refused for kind,
  // zip_folder, formats and fingerprint. styles may be missing but not null. A key given twice
  // fails even with the same value, and inside a summary too.
  struct Case {
    std::string extra;  // replaces a field: the later key wins only when the first is gone
    bool ok;
  } cases[] = {
      {",\"fingerprint\":18446744073709551615", true},
      {",\"fingerprint\":18446744073709551616", false},
      {",\"fingerprint\":12.0", false},
      {",\"fingerprint\":1e2", false},
      {",\"fingerprint\":-1", false},
      {",\"fingerprint\":-0", false},
      {",\"fingerprint\":\"12\"", false},
      {",\"fingerprint\":null", false},
      {",\"fingerprint\":0", true},
      {",\"fingerprint\":01", false},
      {",\"kind\":null", false},
      {",\"kind\":3", false},
      {",\"zip_folder\":null", false},
      {",\"inner\":null", true},
      {",\"inner\":7", false},
      {",\"thumb\":null", true},
      {",\"thumb\":[]", false},
      {",\"formats\":null", false},
      {",\"formats\":[\"pes\",1]", false},
      {",\"formats\":\"pes\"", false},
      {",\"docs\":[]", true},
      {",\"summary\":null", true},
      {",\"summary\":[]", false},
      {",\"summary\":" + summary_text(",\"jumps\":6"), true},
      {",\"summary\":" + summary_text(), false},
      {",\"summary\":" + summary_text(",\"jumps\":6.5"), false},
      {",\"summary\":" + summary_text(",\"jumps\":6,\"stitches\":3"), false},
      {",\"art\":{\"width_mm\":1,\"height_mm\":1,\"shapes\":1,\"colors\":[4294967295],"
       "\"gradients\":false,\"text\":true}",
       true},
      {",\"art\":{\"width_mm\":1,\"height_mm\":1,\"shapes\":1,\"colors\":[4294967296],"
       "\"gradients\":false,\"text\":true}",
       false},
      {",\"art\":{\"width_mm\":1,\"height_mm\":1,\"shapes\":1,\"colors\":[1],"
       "\"gradients\":0,\"text\":true}",
       false},
      {",\"art\":{\"width_mm\":1,\"height_mm\":1,\"shapes\":1,\"colors\":[],\"gradients\":false}",
       false},
      {",\"alphabet\":{\"chars\":[\"A\"],\"entries\":[\"A.pes\"],\"formats\":[\"pes\"]}", true},
      {",\"alphabet\":{\"chars\":[\"A\"],\"entries\":[\"A.pes\"]}", false},
      {",\"alphabet\":{\"chars\":[\"A\"],\"entries\":[\"A.pes\"],\"formats\":[],\"styles\":null}",
       false},
      {",\"error\":\"is damaged\",\"error\":\"is damaged\"", false},
      {",\"extra\":{\"deep\":[1,{\"x\":null}]},\"Path\":1", true},
      {",\"extra\":[tru]", false},
      {",\"extra\":01", false},
      {",\"extra\":\"\\x\"", false},
  };
  // Unknown keys are skipped whatever they hold, and "Path" is one of them, as keys are compared
  // by case. Their values must still be valid JSON: tru, 01 and a bad escape fail the record.
  for (auto& c : cases) {
    auto r = read_one(minimal(c.extra));
    EXPECT_EQ(r.ok(), c.ok) << c.extra << " -> " << (r ? "read" : r.error());
  }
}

TEST(IndexRead, ColoursAndNestedDefaults) {
  // Threads may be objects or arrays, mixed in one list. An array holds color, name, stitches and
  // stand_in in that order, and may stop before stand_in, which is then false. 16777216 needs more
  // than 24 bits and is kept, so a colour uses the full 32.
  std::string threads =
      ",\"summary\":{\"width_mm\":0.1,\"height_mm\":2,\"stitches\":3,\"threads\":"
      "[{\"color\":16777216,\"name\":\"N\",\"stitches\":3,\"more\":true},"
      "[4294967295,\"M\",1],[1,\"L\",2,true]],\"color_stops\":4,\"trims\":5,\"jumps\":6}";
  auto r = read_one(minimal(threads));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->summary->width_mm, 0.1f);  // the nearest 32-bit float
  EXPECT_EQ(r->summary->threads,
            (std::vector<Thread>{
                {16777216, "N", 3, false}, {0xFFFFFFFFu, "M", 1, false}, {1, "L", 2, true}}));

  auto big = read_one(minimal(
      ",\"summary\":{\"width_mm\":1,\"height_mm\":2,\"stitches\":3,\"threads\":[{\"color\":"
      "4294967296,\"name\":\"N\",\"stitches\":3}],\"color_stops\":4,\"trims\":5,\"jumps\":6}"));
  ASSERT_FALSE(big);
  // The message names the list that holds the bad colour, 2^32, and the record it belongs to.
  EXPECT_NE(big.error().find("`threads` of Summary"), std::string::npos) << big.error();

  // Arrays again, for the alphabet as a whole: chars, entries and formats, with the missing fourth
  // value read as no styles.
  auto no_styles =
      read_one(minimal(",\"alphabet\":[[\"A\",\"B\"],[\"a.pes\",\"b.pes\"],[\"pes\"]]"));
  ASSERT_TRUE(no_styles) << no_styles.error();
  EXPECT_EQ(*no_styles->alphabet, (Alphabet{{"A", "B"}, {"a.pes", "b.pes"}, {"pes"}, {}}));
}

// Numbers out of range are no error. 1e400 is beyond a double and 1e39 beyond a float, so both
// become infinity, and -1e-400 shrinks to zero but keeps its sign. 16777217 is 2^24 + 1, which a
// float can't hold, so it rounds to 16777216.
TEST(IndexRead, FloatFieldsTakeAnyNumber) {
  auto r = read_one(
      "{\"path\":\"/a\",\"format\":\"pes\",\"bytes\":1,\"modified\":-1.5E+3,\"read_ms\":1e400,"
      "\"thumb_ms\":-1e-400,\"summary\":{\"width_mm\":1e39,\"height_mm\":16777217,"
      "\"stitches\":0,\"threads\":[],\"color_stops\":0,\"trims\":0,\"jumps\":0}}");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->modified, -1500.0);
  EXPECT_EQ(r->read_ms, std::numeric_limits<double>::infinity());
  EXPECT_EQ(r->thumb_ms, 0.0);
  EXPECT_TRUE(std::signbit(r->thumb_ms));
  EXPECT_EQ(r->summary->width_mm, std::numeric_limits<float>::infinity());
  EXPECT_EQ(r->summary->height_mm, 16777216.0f);  // the nearest 32-bit float
  // JSON's own grammar decides what a number is, so forms that C++ would take, such as .5, 1. and
  // 0x10, are refused.
  for (const char* bad : {"\"1\"", "true", "null", "[1]", ".5", "1.", "+1", "0x10"}) {
    auto b = read_one("{\"path\":\"/a\",\"format\":\"pes\",\"bytes\":1,\"modified\":" +
                      std::string(bad) + ",\"read_ms\":1,\"thumb_ms\":1}");
    EXPECT_FALSE(b) << bad;
  }
}

// A record may be an array of its twenty values in the order of the keys. Unlike a thread, it
// can't stop early: the first seven values alone fail, although an object with just those fields
// is read with defaults for the other thirteen.
TEST(IndexRead, ArrayFormNeedsEveryValue) {
  std::string twenty =
      "[\"/a.pes\",\"design\",\"pes\",1,2,3,4,null,null,null,null,null,\"\",[],null,[],5,"
      "null,null,null]";
  auto r = read_one(twenty);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->path, "/a.pes");
  EXPECT_EQ(r->fingerprint, 5u);
  EXPECT_FALSE(read_one("[\"/a.pes\",\"design\",\"pes\",1,2,3,4]"));
  // Cuts the closing bracket to add a twenty-first value, which fails as well.
  EXPECT_FALSE(read_one(twenty.substr(0, twenty.size() - 1) + ",null]"));
  EXPECT_FALSE(read_one("\"/a.pes\""));
  EXPECT_FALSE(read_one("null"));
}

TEST(IndexRead, AKeyGivenTwiceFailsWithItsPlace) {
  auto r = read_one("{\"path\":\"/a\",\n\"path\":\"/b\"}");
  ASSERT_FALSE(r);
  // Column 8 is where the second value starts: the quoted key takes six characters and the colon
  // the seventh.
  EXPECT_EQ(r.error(), "duplicate field `path` in Found at line 2 column 8");
  // Escaped keys are the same keys.
  EXPECT_FALSE(read_one(minimal(",\"p\\u0061th\":\"/b\"")));
  // Escapes are resolved before a key is matched, so these two count as path and bytes and satisfy
  // the required fields.
  auto escaped = read_one(
      "{\"\\u0070ath\":\"/e\",\"format\":\"pes\",\"byte\\u0073\":1,\"modified\":2,"
      "\"read_ms\":3,\"thumb_ms\":4}");
  ASSERT_TRUE(escaped) << escaped.error();
  EXPECT_EQ(escaped->path, "/e");
  EXPECT_EQ(escaped->bytes, 1u);
}

// JSON whitespace around the list is fine; other text around it is not, including a byte order
// mark and a zero byte after the end. One bad record fails the whole list, so a caller doesn't get
// part of an index without knowing.
TEST(IndexRead, WholeFileFaultsFailTheRead) {
  std::string one = minimal();
  EXPECT_TRUE(read_index(" \n\t[" + one + "]\r\n "));
  EXPECT_TRUE(read_index("[]"));
  for (const std::string& bad : std::vector<std::string>{
           std::string(""),
           std::string("   "),
           "[" + one + "] x",
           "[" + one + "]]",
           "[" + one + "],[]",
           "[" + one + ",]",
           "[" + one,
           std::string("{\"records\":[]}"),
           std::string("\"[]\""),
           std::string("\xEF\xBB\xBF[]"),
           "[" + one + ",{\"path\":1}]",
           "[" + minimal(",\"name\":\"\xff\"") + "]",
           "[" + one + std::string("]\0", 2),
       }) {
    EXPECT_FALSE(read_index(bad)) << bad;
  }
  EXPECT_TRUE(read_places("[\"/a\",\"/b c\"]"));
  EXPECT_EQ(*read_places("[\"/a\",\"/b c\"]"), (std::vector<fs::path>{"/a", "/b c"}));
  // Places follow the same rule: one element that isn't a string fails the list, even between good
  // ones.
  EXPECT_FALSE(read_places("[\"/a\",1,\"/b\"]"));
  EXPECT_FALSE(read_places("[\"/a\"] \"/b\""));
  EXPECT_FALSE(read_places("{}"));
}

// The load functions turn whatever goes wrong into an empty list and give the caller no reason,
// where read_index would return an error.
TEST_F(IndexFiles, StartUpReadsGiveEmptyListsOnAnyFault) {
  auto index = dir_ / "index.json";
  auto places = dir_ / "places.json";
  EXPECT_TRUE(load_index(index).empty());  // missing
  EXPECT_TRUE(load_places(places).empty());

  auto records = test::generated_index(20);
  ActivityLog log;
  EXPECT_TRUE(save_json(index, std::span(records), log).ok());
  std::vector<fs::path> folders = {"/home/ann/Embroidery", "/media/ann/USB STICK"};
  EXPECT_TRUE(save_json(places, std::span(folders), log).ok());
  EXPECT_EQ(load_index(index), records);
  EXPECT_EQ(load_places(places), folders);
  // Two saves that worked leave no event behind.
  EXPECT_EQ(activity_size(log), 0u);

  std::string text = contents(index);
  // The last character is the closing bracket, so twenty intact records are still given up as a
  // whole.
  put(index, text.substr(0, text.size() - 1));  // cut short
  EXPECT_TRUE(load_index(index).empty());
  // A line break added at the end, as an editor might do, is whitespace and harms nothing.
  put(index, text + "\n");
  EXPECT_EQ(load_index(index).size(), 20u);
  put(index, "{}");
  EXPECT_TRUE(load_index(index).empty());
  put(places, "[\"/a\",2]");
  EXPECT_TRUE(load_places(places).empty());
  fs::remove(places);
  fs::create_directory(places);  // a folder where the file should be
  EXPECT_TRUE(load_places(places).empty());
}

TEST_F(IndexFiles, SaveWritesCompactTextAndReplacesTheOldFile) {
  auto index = dir_ / "index.json";
  ActivityLog log;
  // The old text is longer than the "[]" that replaces it, so a write over it without truncation
  // would leave a tail behind.
  put(index, "old content that is much longer than the new one");
  EXPECT_TRUE(save_json(index, std::span<const Found>{}, log).ok());
  EXPECT_EQ(contents(index), "[]");
  std::vector<Found> one = {test::full_found()};
  EXPECT_TRUE(save_json(index, std::span(one), log).ok());
  std::string text = contents(index);
  EXPECT_EQ(text.front(), '[');
  EXPECT_EQ(text.back(), ']');
  EXPECT_EQ(text.find('\n'), std::string::npos);
  std::size_t left_out = 0;
  EXPECT_EQ(text, index_json(one, left_out));
  EXPECT_EQ(activity_size(log), 0u);
  EXPECT_EQ(names(), (std::vector<std::string>{"index.json"}));  // no temporary file left

  // Paths go through the same escaping as other strings, so backslashes and quotes are doubled up
  // or escaped in the file.
  std::vector<fs::path> places = {"C:\\odd\\name", "/\"quoted\""};
  EXPECT_TRUE(save_json(dir_ / "places.json", std::span(places), log).ok());
  EXPECT_EQ(contents(dir_ / "places.json"), "[\"C:\\\\odd\\\\name\",\"/\\\"quoted\\\"\"]");
}

TEST_F(IndexFiles, PathsThatAreNotUtf8AreLeftOutAndTheRestIsSaved) {
  auto index = dir_ / "index.json";
  // With true, the log also writes its events to stderr, where the test can compare their text.
  ActivityLog log(true);
  std::vector<Found> records = test::generated_index(3);
  // The bytes fc and df are Latin-1 letters and not valid UTF-8. The literal is split because "e"
  // is a hex digit and would be read as part of the escape.
  records.insert(records.begin() + 1, new_found("/media/USB/Gr\xfc\xdf"
                                                "e.pes",
                                                FoundKind::Design, "pes", 1, 1));
  // Its own path is fine but its thumb path is not, and that is enough to leave the record out; it
  // is the second of the two in the message.
  Found bad_thumb = new_found("/ok.pes", FoundKind::Design, "pes", 1, 1);
  bad_thumb.thumb = "/data/\xff/thumbs/0000000000000000.png";
  records.push_back(bad_thumb);

  testing::internal::CaptureStderr();
  // Leaving records out is a warning and not a failure, so the save still reports success.
  EXPECT_TRUE(save_json(index, std::span(records), log).ok());
  std::string echoed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(echoed, "[Files/Warn] " + index.string() +
                        ": left out 2 records whose path is not valid UTF-8\n");
  auto back = load_index(index);
  // Five records went in. Those at 1 and 4 are gone and the rest keep their order, so back holds
  // 0, 2 and 3.
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[0], records[0]);
  EXPECT_EQ(back[1], records[2]);
  EXPECT_EQ(back[2], records[3]);

  // One place left out, to check the singular in the message.
  std::vector<fs::path> places = {"/a", "/b\xe9", "/c"};
  testing::internal::CaptureStderr();
  EXPECT_TRUE(save_json(dir_ / "places.json", std::span(places), log).ok());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Files/Warn] " + (dir_ / "places.json").string() +
                ": left out 1 place whose path is not valid UTF-8\n");
  EXPECT_EQ(load_places(dir_ / "places.json"), (std::vector<fs::path>{"/a", "/c"}));
}

TEST_F(IndexFiles, AFailedSaveIsOneErrorEventAndLeavesNothingBehind) {
  ActivityLog log(true);
  std::vector<Found> records = test::generated_index(2);

  // The folder is a file.
  put(dir_ / "file", "x");
  testing::internal::CaptureStderr();
  // A path below a regular file can't be opened, so this save fails before any data is written.
  auto index_saved = save_json(dir_ / "file" / "index.json", std::span(records), log);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Errors/Error] " +
                                                        (dir_ / "file" / "index.json").string() +
                                                        ": Not a directory (os error 20)\n");

  // A folder in the way of the file: the write succeeds, the rename can't.
  fs::create_directory(dir_ / "places.json");
  // The file inside shows afterwards that the folder in the way wasn't emptied or replaced.
  put(dir_ / "places.json" / "inside", "kept");
  testing::internal::CaptureStderr();
  std::vector<fs::path> places = {"/a"};
  auto places_saved = save_json(dir_ / "places.json", std::span(places), log);
  EXPECT_EQ(
      testing::internal::GetCapturedStderr(),
      "[Errors/Error] " + (dir_ / "places.json").string() + ": Is a directory (os error 21)\n");
  // The write had succeeded before the rename failed, so a temporary file existed and must have
  // been removed again.
  EXPECT_EQ(names(), (std::vector<std::string>{"file", "places.json"}));
  EXPECT_EQ(contents(dir_ / "places.json" / "inside"), "kept");

  // The user reads which list wasn't saved and why, and so does a caller that answers the user.
  ASSERT_FALSE(index_saved.ok());
  ASSERT_FALSE(places_saved.ok());
  EXPECT_EQ(index_saved.error(),
            "Couldn't save the list of designs: Not a directory (os error 20)");
  EXPECT_EQ(places_saved.error(), "Couldn't save the list of places: Is a directory (os error 21)");
  auto shown = activity_snapshot(log);
  ASSERT_EQ(shown.size(), 2u);
  // The event carries the same sentence that the caller got back. The line on stderr differs: it
  // has the full path and the system's message.
  EXPECT_EQ(shown[0].user, index_saved.error());
  EXPECT_EQ(shown[1].user, places_saved.error());
  EXPECT_EQ(activity_size(log), 2u);
}

// The file system refuses the write after its first kilobyte, as a full disk would.
TEST_F(IndexFiles, AWriteThatFailsPartWayLeavesThePreviousFile) {
  auto index = dir_ / "index.json";
  ActivityLog log;
  std::vector<Found> before = test::generated_index(1);
  EXPECT_TRUE(save_json(index, std::span(before), log).ok());
  std::string old = contents(index);
  ASSERT_LT(old.size(), 4096u);

  // Fifty records have to take more than the 4096 bytes allowed below, or the save would go
  // through.
  std::vector<Found> after = test::generated_index(50);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default this signal ends the process when a write passes the limit. Ignored, it lets the
  // write fail with an error that save_json can report.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Lowers just the soft limit. The hard one stays, so the process may raise the soft limit again
  // without special rights.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // EXPECT and not ASSERT: a failure here must not leave the test before the limit and the handler
  // are put back, as both apply to the whole process.
  EXPECT_FALSE(save_json(index, std::span(after), log).ok());
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);

  EXPECT_EQ(activity_size(log), 1u);
  // The old file is unchanged byte for byte, so the new text can't have been written over it
  // directly.
  EXPECT_EQ(contents(index), old);
  EXPECT_EQ(load_index(index), before);
  EXPECT_EQ(names(), (std::vector<std::string>{"index.json"}));

  // The same records save once the limit is back, so it was the limit that stopped them and the
  // failure left nothing that blocks a later save.
  EXPECT_TRUE(save_json(index, std::span(after), log).ok());
  EXPECT_EQ(load_index(index), after);
}

}  // namespace
}  // namespace skein
