/*
 * Builds scan records by hand, turns each into a view item with record_to_view_item and runs
 * group_view_items over the whole list, which fills in group, primary, pack, formats and also_at
 * in place. A table of small cases pins the rules one by one, using labels because the group texts
 * themselves are not fixed here. Separate tests cover Unicode stems, many copies of one design and
 * the rule of one primary for each group.
 */
#include "backend/grouping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "backend/view.h"

namespace skein {
namespace {

// A loose file as the scan records it; the extension decides its kind.
Found loose(const std::string& path, std::uint64_t fingerprint = 0) {
  // Takes what follows the last dot, so "/d/a.b.pes" gives "pes". The path needs a dot: without
  // one, npos + 1 wraps to 0 and the whole path becomes the extension.
  std::string ext = path.substr(path.rfind('.') + 1);
  std::string lower;
  // tolower is undefined for a negative char, hence the cast to unsigned char.
  for (char c : ext)
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  Found f = new_found(path, FoundKind::Design, lower, 100, 0);
  if (lower == "svg") {
    f.kind = FoundKind::Artwork;
    f.art = Art{};
  } else if (lower == "emb") {
    f.kind = FoundKind::Listed;
  } else {
    f.summary = Summary{};
  }
  f.fingerprint = fingerprint;
  return f;
}

// A file inside a zip: the record's path is the zip's, and inner says which member. "x/a.pes"
// gives the name "a.pes" and zip_folder "x", while "b.pes" leaves zip_folder unset. Unlike in
// loose, the extension is not lowercased, so pass it in lower case.
Found member(const std::string& zip, const std::string& inner, std::uint64_t fingerprint = 0) {
  std::string name = inner.substr(inner.rfind('/') + 1);
  Found f = new_found(zip, FoundKind::Design, name.substr(name.rfind('.') + 1), 100, 0);
  f.inner = inner;
  f.name = name;
  if (inner.find('/') != std::string::npos) f.zip_folder = inner.substr(0, inner.rfind('/'));
  f.summary = Summary{};
  f.fingerprint = fingerprint;
  return f;
}

Found alphabet_of(const std::string& zip) {
  Found f = new_found(zip, FoundKind::Alphabet, "zip", 100, 0);
  f.alphabet = Alphabet{{"A"}, {"A.pes"}, {"pes"}, {}};
  return f;
}

// What one item must end up as. Items with the same label share a group; different labels
// are different groups.
struct Expect {
  std::string label;
  bool primary;
  // The number of items in a zip kept as a group of its own, or 0 for loose files, alphabets and
  // the members of a merged zip.
  std::uint64_t pack;
  // Compared in order. Empty for an item alone in its group and for a zip kept whole.
  std::vector<std::string> formats;
  // Folders of the copies that joined the group, less the item's own if it is such a copy. The
  // folder of the group they joined is not listed, and a zip appears by its file name.
  std::vector<std::string> also_at;
};

std::vector<std::string> plain(const DesignView::Texts& texts) {
  return {texts.begin(), texts.end()};
}

// expect holds one entry for each record, in the same order. The name becomes part of the test's
// name, so it must be unique and made of letters, digits and underscores.
struct Case {
  std::string name;
  std::vector<Found> records;
  std::vector<Expect> expect;
};

// Loose files share a group when folder and case-folded stem match, and a shared fingerprint then
// joins copies; 0 matches nothing. In copy_joins_owner_of_its_first_owned_fingerprint, z.pes comes
// first and its 2 belongs to /B/y.pes, so z.dst goes there too, although its 1 belongs to
// /A/x.pes. In zip_partly_loose_stays_whole only one of three members is loose, so pack is 3, and
// a.pes is primary because names are compared without case; by bytes B.pes would win.
std::vector<Case> cases() {
  return {
      {"formats_of_one_stem",
       {loose("/d/rose.pes"), loose("/d/rose.jef")},
       {{"a", false, 0, {"jef", "pes"}, {}}, {"a", true, 0, {"jef", "pes"}, {}}}},
      {"stem_case_is_folded",
       {loose("/d/Rose.PES"), loose("/d/rose.dst")},
       {{"a", true, 0, {"pes", "dst"}, {}}, {"a", false, 0, {"pes", "dst"}, {}}}},
      {"working_file_joins_but_is_not_primary",
       {loose("/d/rose.emb"), loose("/d/rose.pes")},
       {{"a", false, 0, {"pes", "emb"}, {}}, {"a", true, 0, {"pes", "emb"}, {}}}},
      {"artwork_keeps_its_own_key",
       {loose("/d/rose.pes"), loose("/d/rose.svg")},
       {{"a", true, 0, {}, {}}, {"b", true, 0, {}, {}}}},
      {"stem_ends_at_last_dot",
       {loose("/d/a.b.pes"), loose("/d/a.b.dst"), loose("/d/a.pes"), loose("/d/.pes"),
        loose("/d/.dst")},
       {{"a", true, 0, {"pes", "dst"}, {}},
        {"a", false, 0, {"pes", "dst"}, {}},
        {"b", true, 0, {}, {}},
        {"c", true, 0, {"pes", "dst"}, {}},
        {"c", false, 0, {"pes", "dst"}, {}}}},
      {"copy_in_another_folder",
       {loose("/A/rose.pes", 1), loose("/B/rose.pes", 1)},
       {{"a", true, 0, {"pes"}, {"/B"}}, {"a", false, 0, {"pes"}, {}}}},
      {"copy_in_the_same_folder_under_another_stem",
       {loose("/A/rose.pes", 1), loose("/A/rose copy.pes", 1)},
       {{"a", true, 0, {"pes"}, {"/A"}}, {"a", false, 0, {"pes"}, {}}}},
      {"copy_joins_owner_of_its_first_owned_fingerprint",
       {loose("/A/x.pes", 1), loose("/B/y.pes", 2), loose("/C/z.pes", 2), loose("/C/z.dst", 1)},
       // The copies' own folder is /C, so they list no other place.
       {{"a", true, 0, {}, {}},
        {"b", true, 0, {"pes", "dst"}, {"/C"}},
        {"b", false, 0, {"pes", "dst"}, {}},
        {"b", false, 0, {"pes", "dst"}, {}}}},
      {"zip_found_loose_is_merged",
       {loose("/A/a.pes", 1), loose("/B/b.pes", 2), member("/Z/set.zip", "x/a.pes", 1),
        member("/Z/set.zip", "b.pes", 2)},
       {{"a", true, 0, {"pes"}, {"set.zip"}},
        {"b", true, 0, {"pes"}, {"set.zip"}},
        {"a", false, 0, {"pes"}, {"set.zip"}},
        {"b", false, 0, {"pes"}, {"set.zip"}}}},
      {"zip_partly_loose_stays_whole",
       {loose("/A/a.pes", 1), member("/Z/set.zip", "c.pes", 1), member("/Z/set.zip", "B.pes", 2),
        member("/Z/set.zip", "a.pes", 3)},
       {{"a", true, 0, {}, {}},
        {"z", false, 3, {}, {}},
        {"z", false, 3, {}, {}},
        {"z", true, 3, {}, {}}}},
      {"zip_of_one", {member("/Z/one.zip", "a.pes", 5)}, {{"z", true, 1, {}, {}}}},
      {"zip_primary_ties_go_to_the_earlier",
       {member("/Z/set.zip", "A.pes"), member("/Z/set.zip", "a.pes")},
       {{"z", true, 2, {}, {}}, {"z", false, 2, {}, {}}}},
      {"zips_alike_are_never_merged_together",
       {member("/Z/one.zip", "a.pes", 5), member("/Y/two.zip", "a.pes", 5)},
       {{"z", true, 1, {}, {}}, {"y", true, 1, {}, {}}}},
      {"alphabet_is_not_in_its_zips_group",
       {member("/Z/abc.zip", "A.pes"), alphabet_of("/Z/abc.zip")},
       {{"z", true, 1, {}, {}}, {"b", true, 0, {}, {}}}},
      {"artwork_copy_joins_by_fingerprint",
       {loose("/A/rose.pes", 7), loose("/B/pic.svg", 7)},
       {{"a", true, 0, {"pes", "svg"}, {"/B"}}, {"a", false, 0, {"pes", "svg"}, {}}}},
      {"formats_by_rank_then_bytes",
       {loose("/d/rose.DST"), loose("/d/rose.pes"), loose("/d/rose.emb")},
       {{"a", false, 0, {"pes", "dst", "emb"}, {}},
        {"a", true, 0, {"pes", "dst", "emb"}, {}},
        {"a", false, 0, {"pes", "dst", "emb"}, {}}}},
      {"full_tie_goes_to_the_earlier",
       {loose("/d/r.pes"), loose("/d/R.pes")},
       {{"a", true, 0, {"pes"}, {}}, {"a", false, 0, {"pes"}, {}}}},
      {"also_at_decides_before_position",
       {loose("/A/r.dst", 1), loose("/B/r.pes", 1), loose("/A/r.pes")},
       {{"a", false, 0, {"pes", "dst"}, {"/B"}},
        {"a", false, 0, {"pes", "dst"}, {}},
        {"a", true, 0, {"pes", "dst"}, {"/B"}}}},
      {"folders_group_byte_for_byte",
       {loose("/A/rose.pes"), loose("/a/rose.jef")},
       {{"a", true, 0, {}, {}}, {"b", true, 0, {}, {}}}},
      {"separators_in_names_cannot_collide",
       {loose("/x|y/z.pes"), loose("/x/y|z.pes"), loose("/x/y\\|z.dst")},
       {{"a", true, 0, {}, {}}, {"b", true, 0, {}, {}}, {"c", true, 0, {}, {}}}},
  };
}

class Grouping : public testing::TestWithParam<Case> {};

TEST_P(Grouping, GivesTheView) {
  const Case& c = GetParam();
  std::vector<DesignView> items;
  for (const Found& r : c.records)
    items.push_back(*record_to_view_item(r));
  group_view_items(items);
  ASSERT_EQ(items.size(), c.expect.size());
  // Two maps, because one checks only half. If labels a and b both got group G, the first map
  // would see nothing wrong, but the second holds G as a and fails at b. try_emplace keeps the
  // first pairing, and later items are held against it.
  std::map<std::string, std::string> group_of_label;
  std::map<std::string, std::string> label_of_group;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const DesignView& item = items[i];
    const Expect& e = c.expect[i];
    SCOPED_TRACE(item.id);
    EXPECT_FALSE(item.group.empty());
    std::string group(item.group);
    auto [g, new_label] = group_of_label.try_emplace(e.label, group);
    EXPECT_EQ(g->second, group) << "label " << e.label;
    auto [l, new_group] = label_of_group.try_emplace(group, e.label);
    EXPECT_EQ(l->second, e.label) << "group " << group;
    EXPECT_EQ(item.primary, e.primary);
    EXPECT_EQ(item.pack, e.pack);
    EXPECT_EQ(plain(item.formats), e.formats);
    EXPECT_EQ(plain(item.also_at), e.also_at);
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, Grouping, testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

// Ö and ö must fold alike in the stem, which ASCII folding would miss. The folder is not folded,
// so /Ä and /ä stay apart.
TEST(GroupingKey, StemsFoldCaseByUnicode) {
  std::vector<DesignView> items{*record_to_view_item(loose("/Ä/RÖSE.PES")),
                                *record_to_view_item(loose("/Ä/röse.jef")),
                                *record_to_view_item(loose("/ä/röse.dst"))};
  group_view_items(items);
  EXPECT_EQ(items[0].group, items[1].group);
  EXPECT_NE(items[0].group, items[2].group);
}

TEST(GroupingKey, ManyCopiesListEachPlaceOnce) {
  std::vector<DesignView> items;
  // Both files in a folder carry fingerprint 9, so each folder is met twice as a copy and must
  // still be listed once.
  for (int i = 0; i < 150; ++i) {
    std::string folder = "/copy" + std::to_string(i);
    items.push_back(*record_to_view_item(loose(folder + "/rose.pes", 9)));
    items.push_back(*record_to_view_item(loose(folder + "/rose.dst", 9)));
  }
  group_view_items(items);
  for (const DesignView& item : items) {
    EXPECT_EQ(item.group, items[0].group);
    std::vector<std::string> places = plain(item.also_at);
    std::sort(places.begin(), places.end());
    EXPECT_EQ(std::adjacent_find(places.begin(), places.end()), places.end()) << item.id;
    // Every other place that holds the design; the first group's own folder is never listed
    // by it, and a copy does not list its own.
    EXPECT_EQ(places.size(), item.folder == "/copy0" ? 149u : 148u) << item.id;
  }
}

TEST(GroupingKey, EveryGroupHasOnePrimary) {
  std::vector<Found> records{loose("/A/a.pes", 1),        loose("/A/a.dst", 2),
                             loose("/B/a.jef", 2),        member("/Z/s.zip", "a.pes", 1),
                             member("/Z/s.zip", "q.pes"), loose("/B/a.emb"),
                             loose("/C/b.svg", 1)};
  std::vector<DesignView> items;
  for (const Found& r : records)
    items.push_back(*record_to_view_item(r));
  group_view_items(items);
  std::map<std::string, int> primaries;
  // Adding 0 still creates the entry, so a group without a primary shows up as 0 and fails below.
  for (const DesignView& item : items)
    primaries[std::string(item.group)] += item.primary ? 1 : 0;
  for (const auto& [group, n] : primaries)
    EXPECT_EQ(n, 1) << group;
}

}  // namespace
}  // namespace skein
