/*
 * Checks the JSON text that describes the index to the page, and the steps that make it: take a
 * snapshot of the records, make kept memory ready, fill in the items, write the text, and hand the
 * memory back for the next answer. Most tests put records into a Shared through app_with and parse
 * what state_json returns, while the table of cases calls record_to_view_item directly. The last
 * tests run the steps one at a time, to see that reused memory leaves no trace and that a change
 * made halfway doesn't reach an answer already begun.
 */
#include "backend/view.h"

#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "backend/commands.h"
#include "kit/app.h"
#include "kit/found_records.h"
#include "platform/paths.h"

namespace skein {
namespace {

using nlohmann::ordered_json;

// Fills the Shared by hand, so no scan runs: `scanning` is just the flag that the answer has to
// repeat. The records go in behind a pointer to a const vector, which is how a snapshot can hold
// on to them while others are installed.
AppHandle app_with(std::vector<Found> found, std::vector<std::filesystem::path> places = {},
                   bool scanning = false) {
  auto shared = std::make_shared<Shared>();
  shared->log = std::make_shared<ActivityLog>();
  shared->found = std::make_shared<const std::vector<Found>>(std::move(found));
  shared->places = std::move(places);
  shared->scanning = scanning;
  return make_app_handle(shared);
}

// Gives the keys in the order they were written. That works because ordered_json keeps insertion
// order; the plain json type would sort them and hide a change of order.
std::vector<std::string> keys_of(const ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items())
    keys.push_back(key);
  return keys;
}

// The empty Summary is what makes the record count as readable. Without it a Design is left out of
// the items, as RecordsWithoutPartsAreNotShown checks.
Found design_at(const std::string& path) {
  Found f = new_found(path, FoundKind::Design, "pes", 10, 0);
  f.summary = Summary{};
  return f;
}

Found zip_member(const std::string& zip, const std::string& inner, const std::string& folder) {
  Found f = design_at(zip);
  f.inner = inner;
  // For "flowers/rose.pes" the slash is at 7 and the name starts at 8. With no slash rfind gives
  // npos, and adding 1 wraps to 0, so the whole of `inner` is the name.
  f.name = inner.substr(inner.rfind('/') + 1);
  f.zip_folder = folder;
  return f;
}

TEST(StateView, EmptyIndexKeepsPlacesAndFlag) {
  auto app = app_with({}, {"/home/ann/Designs", "/media/usb/Stick\xff"}, true);
  std::string text = state_json(app);
  auto json = ordered_json::parse(text);
  EXPECT_EQ(keys_of(json),
            (std::vector<std::string>{"places", "designs", "not_shown", "scanning"}));
  // The byte 0xff can't stand in UTF-8 text, so it has to arrive as U+FFFD; written raw, it would
  // already have made the parse above fail.
  EXPECT_EQ(json["places"],
            ordered_json::parse(R"(["/home/ann/Designs","/media/usb/Stick\ufffd"])"));
  EXPECT_EQ(json["designs"], ordered_json::array());
  EXPECT_EQ(json["not_shown"], 0);
  EXPECT_EQ(json["scanning"], true);
}

TEST(StateView, RefusedRecordsAreOnlyCounted) {
  Found refused = new_found("/d/empty.pes", FoundKind::Design, "pes", 0, 0);
  refused.error = "the file is empty";
  // The same refused record stands before and after the good one: three records give one item and
  // a count of two, so equal records are counted separately.
  auto app = app_with({refused, design_at("/d/rose.pes"), refused});
  auto json = ordered_json::parse(state_json(app));
  ASSERT_EQ(json["designs"].size(), 1u);
  EXPECT_EQ(json["designs"][0]["id"], "/d/rose.pes");
  EXPECT_EQ(json["not_shown"], 2);
  EXPECT_EQ(json["scanning"], false);
}

TEST(StateView, ItemHasEveryFieldInOrder) {
  Found f = test::full_found();
  // 0.15 has no exact 32-bit form, so the stored float and the double 0.15 differ. A text made
  // from a rounded value would show up here.
  f.summary->width_mm = 0.15f;
  f.summary->threads[0].color = 0x00FF00;
  // Black is the case that needs padding: the number 0 has to become "#000000", with all six
  // digits.
  f.summary->threads[1].color = 0;
  // Small on purpose: 0x1f has two hex digits, and the text has to be filled up to sixteen with
  // leading zeros.
  f.fingerprint = 0x1f;
  auto app = app_with({f});
  std::string text = state_json(app);
  auto item = ordered_json::parse(text)["designs"][0];
  EXPECT_EQ(
      keys_of(item),
      (std::vector<std::string>{
          "id",          "path",  "inner",       "zipped",    "zip_name", "formats",   "letters",
          "styles",      "docs",  "kind",        "program",   "working",  "opens",     "group",
          "primary",     "pack",  "fingerprint", "also_at",   "name",     "folder",    "format",
          "bytes",       "thumb", "width_mm",    "height_mm", "colors",   "threads",   "stitches",
          "color_stops", "trims", "stand_in",    "stand_ins", "shapes",   "gradients", "text"}));
  // The page rounds on the stored 32-bit value: the text must carry it exactly.
  EXPECT_NE(text.find("\"width_mm\":0.15000000596046448,"), std::string::npos) << text;
  // Narrowed back to a float before comparing, because 12.3f widened to a double isn't equal to
  // the double 12.3.
  EXPECT_EQ(static_cast<float>(item["height_mm"].get<double>()), 12.3f);
  EXPECT_EQ(item["fingerprint"], "000000000000001f");
  EXPECT_EQ(item["colors"], ordered_json::parse(R"(["#00ff00","#000000"])"));
  // One entry for each thread, in step with "colors": a thread with nothing to say keeps its place
  // with an empty string, so the same index fits both lists.
  EXPECT_EQ(item["threads"], ordered_json::parse(R"(["Madeira 1147\tRot",""])"));
  EXPECT_EQ(item["stand_ins"], ordered_json::parse("[false,true]"));
  EXPECT_EQ(item["stand_in"], true);
  // A summary wins over an art part, which then adds nothing.
  EXPECT_EQ(item["kind"], "alphabet");
  EXPECT_EQ(item["stitches"], 40123);
  EXPECT_EQ(item["color_stops"], 2);
  EXPECT_EQ(item["trims"], 5);
  EXPECT_EQ(item["shapes"], 0);
  EXPECT_EQ(item["gradients"], false);
  EXPECT_EQ(item["text"], false);
  EXPECT_EQ(item["letters"], ordered_json::parse(R"(["A","B","Ä"])"));
  EXPECT_EQ(item["styles"], ordered_json::parse(R"(["Script","Block"])"));
  EXPECT_EQ(item["docs"], ordered_json::parse(R"(["Lies mich.pdf","line\nbreak\u0001.txt"])"));
  EXPECT_EQ(item["formats"], ordered_json::parse(R"(["pes","dst","Ünïcode ✿"])"));
  EXPECT_EQ(item["bytes"], 123456789);
  EXPECT_EQ(item["thumb"], "00ff00ff00ff00ff.png");
  EXPECT_EQ(item["primary"], true);
  EXPECT_EQ(item["pack"], 0);
  EXPECT_FALSE(item["group"].get<std::string>().empty());
}

TEST(StateView, ArtworkGivesItsOwnFacts) {
  Found f = new_found("/d/leaf.svg", FoundKind::Artwork, "svg", 10, 0);
  f.art = Art{20.5f, 30.25f, 12, {0xABCDEF}, true, true};
  f.fingerprint = 0;
  auto item = ordered_json::parse(state_json(app_with({f})))["designs"][0];
  EXPECT_EQ(item["kind"], "artwork");
  // A fingerprint of zero is written as an empty text, not as sixteen zeros.
  EXPECT_EQ(item["fingerprint"], "");
  EXPECT_EQ(item["colors"], ordered_json::parse(R"(["#abcdef"])"));
  // The colour comes from the art part and has no thread behind it, so the lists that describe
  // threads are empty arrays while "colors" has an entry.
  EXPECT_EQ(item["threads"], ordered_json::array());
  EXPECT_EQ(item["stand_ins"], ordered_json::array());
  EXPECT_EQ(item["shapes"], 12);
  EXPECT_EQ(item["gradients"], true);
  EXPECT_EQ(item["text"], true);
  // 20.5 is exact in binary, so it can be compared directly, unlike the widths and heights of the
  // test above.
  EXPECT_EQ(item["width_mm"], 20.5);
  EXPECT_EQ(item["stitches"], 0);
  EXPECT_EQ(item["thumb"], nullptr);
}

// One record and the texts and flags its item must have. `name` becomes part of the test's name,
// so it has to be unique and made of letters, digits and underscores.
struct ItemCase {
  std::string name;
  Found record;
  // The path alone for a loose file, the zip's path with "::" and the inner path for a member, and
  // the zip's path with "::alphabet" for an alphabet.
  std::string id;
  std::string path;
  // Absent for an alphabet as well, though it lies in a zip; `zip_name` is what tells a zipped
  // record from a loose one.
  std::optional<std::string> inner;
  std::string zip_name;
  std::string folder;
  std::string kind;
  std::string program;
  bool working;
  bool opens;
  std::string shown_name;
  std::string format;
  std::optional<std::string> thumb;
};

// A Listed record needs neither a summary nor an art part to be shown; its program text and flags
// follow from the format.
Found listed(const std::string& path, const std::string& format) {
  return new_found(path, FoundKind::Listed, format, 10, 0);
}

// An Alphabet record stands for the zip as a whole, so it has no inner path and its shown name is
// that of the zip.
Found alphabet_record(const std::string& zip) {
  Found f = new_found(zip, FoundKind::Alphabet, "zip", 10, 0);
  f.alphabet = Alphabet{{"A"}, {"A.pes"}, {"pes"}, {"Script"}};
  return f;
}

Found with_thumb(Found f, const std::string& thumb) {
  f.thumb = thumb;
  return f;
}

// Changes the format alone. design_at sets "pes" whatever the path says, so a record with another
// ending needs this to match its name.
Found with_format(Found f, const std::string& format) {
  f.format = format;
  return f;
}

// The values follow the order of ItemCase's fields. `working` and `opens` are independent: "emb"
// is a working file that doesn't open, "cvp" is one that does, and "jef+" is neither.
std::vector<ItemCase> item_cases() {
  const std::string zip = "/Designs/roses.zip";
  // The less obvious rules, by example: a member in "flowers" shows the zip's path, U+203A and
  // "flowers", while one at the top shows the zip's path alone. A cached picture keeps only the
  // last piece of its path. Upper-casing "straße" makes it longer, "STRASSE". In
  // "/d\xc3/a\xff.pes" each bad byte becomes one U+FFFD, and the slash after 0xc3 survives
  // although that byte announces a second one.
  return {
      {"loose_design", design_at("/Designs/rose.pes"), "/Designs/rose.pes", "/Designs/rose.pes",
       std::nullopt, "", "/Designs", "design", "", false, true, "rose.pes", "PES", std::nullopt},
      {"zip_member_in_a_folder", zip_member(zip, "flowers/rose.pes", "flowers"),
       zip + "::flowers/rose.pes", zip, "flowers/rose.pes", "roses.zip", zip + " \u203a flowers",
       "design", "", false, true, "rose.pes", "PES", std::nullopt},
      {"zip_member_at_the_top", zip_member(zip, "rose.pes", ""), zip + "::rose.pes", zip,
       "rose.pes", "roses.zip", zip, "design", "", false, true, "rose.pes", "PES", std::nullopt},
      {"zip_at_the_root", zip_member("/roses.zip", "rose.pes", ""), "/roses.zip::rose.pes",
       "/roses.zip", "rose.pes", "roses.zip", "/roses.zip", "design", "", false, true, "rose.pes",
       "PES", std::nullopt},
      {"alphabet", alphabet_record(zip), zip + "::alphabet", zip, std::nullopt, "roses.zip", zip,
       "alphabet", "", false, true, "roses.zip", "ZIP", std::nullopt},
      {"working_file", listed("/d/rose.EMB", "emb"), "/d/rose.EMB", "/d/rose.EMB", std::nullopt, "",
       "/d", "listed", "Wilcom / Hatch working file", true, false, "rose.EMB", "EMB", std::nullopt},
      {"own_project_opens", listed("/d/p.cvp", "cvp"), "/d/p.cvp", "/d/p.cvp", std::nullopt, "",
       "/d", "listed", "Corvane project", true, true, "p.cvp", "CVP", std::nullopt},
      {"machine_file_listed", listed("/d/a.jef+", "jef+"), "/d/a.jef+", "/d/a.jef+", std::nullopt,
       "", "/d", "listed", "Janome machine file", false, false, "a.jef+", "JEF+", std::nullopt},
      {"listed_without_entry", listed("/d/a.xyz", "xyz"), "/d/a.xyz", "/d/a.xyz", std::nullopt, "",
       "/d", "listed", "", false, false, "a.xyz", "XYZ", std::nullopt},
      {"cached_picture", with_thumb(design_at("/d/a.pes"), "/data/thumbs/0123456789abcdef.png"),
       "/d/a.pes", "/d/a.pes", std::nullopt, "", "/d", "design", "", false, true, "a.pes", "PES",
       "0123456789abcdef.png"},
      {"unicode_format", with_format(design_at("/d/a.straße"), "straße"), "/d/a.straße",
       "/d/a.straße", std::nullopt, "", "/d", "design", "", false, true, "a.straße", "STRASSE",
       std::nullopt},
      {"invalid_name_bytes", design_at("/d\xc3/a\xff.pes"), "/d\xef\xbf\xbd/a\xef\xbf\xbd.pes",
       "/d\xef\xbf\xbd/a\xef\xbf\xbd.pes", std::nullopt, "", "/d\xef\xbf\xbd", "design", "", false,
       true, "a\xef\xbf\xbd.pes", "PES", std::nullopt},
      {"bare_name", design_at("a.pes"), "a.pes", "a.pes", std::nullopt, "", "", "design", "", false,
       true, "a.pes", "PES", std::nullopt},
  };
}

// Copies the view's text into a std::string so it can be compared with a case, and keeps an absent
// text apart from an empty one.
std::optional<std::string> plain(const std::optional<DesignView::Text>& text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

class RecordToItem : public testing::TestWithParam<ItemCase> {};

TEST_P(RecordToItem, BuildsTheTexts) {
  const ItemCase& c = GetParam();
  auto item = record_to_view_item(c.record);
  // Has to stop the test on failure, since the lines below read through `item`.
  ASSERT_TRUE(item);
  EXPECT_EQ(std::string_view(item->id), c.id);
  EXPECT_EQ(std::string_view(item->path), c.path);
  EXPECT_EQ(plain(item->inner), c.inner);
  EXPECT_EQ(std::string_view(item->zip_name), c.zip_name);
  // Derived from the zip's name rather than from `inner`, because an alphabet is zipped and has no
  // inner path.
  EXPECT_EQ(item->zipped, !c.zip_name.empty());
  EXPECT_EQ(std::string_view(item->folder), c.folder);
  EXPECT_EQ(found_kind_name(item->kind), c.kind);
  EXPECT_EQ(std::string_view(item->program), c.program);
  EXPECT_EQ(item->working, c.working);
  EXPECT_EQ(item->opens, c.opens);
  EXPECT_EQ(std::string_view(item->name), c.shown_name);
  EXPECT_EQ(std::string_view(item->format), c.format);
  EXPECT_EQ(plain(item->thumb), c.thumb);
}

// The lambda names each test after its case, so a failure shows "alphabet" or "bare_name" instead
// of an index.
INSTANTIATE_TEST_SUITE_P(Cases, RecordToItem, testing::ValuesIn(item_cases()),
                         [](const auto& info) { return info.param.name; });

// One record with neither part, tried under two kinds: a Design needs its summary and an Artwork
// its art, and without them there is no item.
TEST(RecordToItem, RecordsWithoutPartsAreNotShown) {
  Found f = new_found("/d/x.pes", FoundKind::Design, "pes", 10, 0);
  EXPECT_FALSE(record_to_view_item(f));
  f.kind = FoundKind::Artwork;
  EXPECT_FALSE(record_to_view_item(f));
}

TEST(StateView, GroupsBeforeWriting) {
  // Same folder and stem, so the two records form one group. Each item lists the formats of the
  // whole group, in sorted order and not in the order found, which means grouping has to be
  // finished before the first item is written.
  auto app = app_with({design_at("/d/rose.pes"), with_format(design_at("/d/rose.jef"), "jef")});
  auto designs = ordered_json::parse(state_json(app))["designs"];
  EXPECT_EQ(designs[0]["group"], designs[1]["group"]);
  EXPECT_EQ(designs[0]["primary"], false);
  EXPECT_EQ(designs[1]["primary"], true);
  EXPECT_EQ(designs[0]["formats"], ordered_json::parse(R"(["jef","pes"])"));
}

TEST(StateView, AnAnswerAfterOthersIsTheAnswerOfItsOwnRecords) {
  // Each answer's items are made in the memory the last one left; nothing of it may show.
  const std::vector<Found> many = test::generated_index(400, 3);
  const std::vector<Found> few = {design_at("/d/rose.pes"), zip_member("/z/b.zip", "f/a.pes", "f")};
  const std::string fresh_few = state_json(app_with(few));
  const std::string fresh_many = state_json(app_with(many));
  // Going from 400 records to 2 would show items or texts left over; the next line grows back to
  // 400, and the empty answers below are followed by a filled one.
  EXPECT_EQ(state_json(app_with(few)), fresh_few);
  EXPECT_EQ(state_json(app_with(many)), fresh_many);
  EXPECT_EQ(state_json(app_with({})), state_json(app_with({})));
  EXPECT_EQ(state_json(app_with(few)), fresh_few);
}

TEST(StateView, TheStepsMakeRoomForTheSnapshotWhateverTheLastAnswerLeft) {
  // The memory kept from an answer of 40 records is made ready for as many records, a few more
  // or many more before the items are made: none of them is moved while they are made.
  for (const std::size_t more : {std::size_t{0}, std::size_t{5}, std::size_t{3000}}) {
    const std::vector<Found> found = test::generated_index(40 + more, 5);
    // The first 40 of the same records, so that the kept memory comes from an answer of known size
    // before 40, 45 or 3040 records are asked for.
    const std::vector<Found> first(found.begin(), found.begin() + 40);
    keep_state_view_memory(take_state_view(*app_with(first).shared));
    AppHandle app = app_with(found);
    const StateSnapshot snapshot = take_state_snapshot(*app.shared);
    StateView readied = state_view_memory(snapshot);
    // Noted before the items are made. If filling had to grow the vector, its storage would move
    // and this address would no longer match.
    const DesignView* items = readied.designs.data();
    fill_state_view(readied, snapshot);
    EXPECT_EQ(readied.designs.data(), items) << more;
    const std::string answer = write_state_view(readied);
    // `readied` is given away here and mustn't be read again, so its text was written first. The
    // whole answer below can then start from the same memory.
    keep_state_view_memory(std::move(readied));
    StateView whole = take_state_view(*app.shared);
    EXPECT_EQ(answer, write_state_view(whole)) << more;
    // No record gets lost: each is either an item or counted as not shown.
    EXPECT_EQ(whole.designs.size() + whole.not_shown, 40 + more);
  }
}

// Gives the paths' raw bytes, while the overload for a StateView gives decoded text. The two can
// be compared here because the test's paths are plain ASCII.
std::vector<std::string> paths_of(const std::vector<Found>& records) {
  std::vector<std::string> paths;
  for (const Found& r : records)
    paths.push_back(r.path.native());
  return paths;
}

std::vector<std::string> paths_of(const StateView& view) {
  std::vector<std::string> paths;
  for (const DesignView& d : view.designs)
    paths.emplace_back(d.path);
  return paths;
}

TEST(StateView, TheAnswerIsOfItsSnapshotWhateverChangedSince) {
  // The items are made with the lock let go: what a scan or a removed place installs meanwhile
  // replaces the records the snapshot holds, and changes none of them.
  struct Case {
    const char* change;
    std::function<void(test::TestApp&)> make;
    // What the index must hold after the change. Checking it proves that the change took place,
    // without which the rest of the test would pass for no reason.
    std::vector<std::string> records_after;
  };
  const std::vector<Case> cases = {
      {"a scan installs other records",
       [](test::TestApp& app) {
         *app.jobs = {"/p/b.dst", "/p/c.dst"};
         start_scan(app.handle);
       },
       {"/p/b.dst", "/p/c.dst"}},
      {"the place is removed",
       [](test::TestApp& app) { EXPECT_TRUE(remove_place(app.handle, "/p").ok()); },
       {}},
  };
  for (const Case& c : cases) {
    test::TestApp app({"/p"});
    *app.jobs = {"/p/a.dst"};
    // Nothing waits between this and the snapshot, so the test counts on the records being
    // installed when start_scan returns.
    start_scan(app.handle);
    // The order is the point of the test: snapshot and memory first, then the change, then the
    // filling. Filling before the change would prove nothing.
    const StateSnapshot snapshot = take_state_snapshot(app.shared());
    StateView view = state_view_memory(snapshot);
    c.make(app);
    ASSERT_EQ(paths_of(*take_state_snapshot(app.shared()).found), c.records_after) << c.change;

    fill_state_view(view, snapshot);
    EXPECT_EQ(paths_of(view), std::vector<std::string>{"/p/a.dst"}) << c.change;
    // The places and the scanning flag belong to the snapshot too: "/p" is still there after it
    // was removed from the app.
    EXPECT_EQ(view.places, std::vector<std::string>{"/p"}) << c.change;
    EXPECT_EQ(view.not_shown, 0u) << c.change;
    EXPECT_FALSE(view.scanning) << c.change;
    // The snapshot shares ownership of its old list, so the records stay alive and unchanged after
    // the app has moved on to another one.
    EXPECT_EQ(paths_of(*snapshot.found), std::vector<std::string>{"/p/a.dst"}) << c.change;
    keep_state_view_memory(std::move(view));
  }
}

}  // namespace
}  // namespace skein
