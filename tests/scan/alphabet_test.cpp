/*
 * Pins when detect_alphabets takes the design groups of a zip for the letters of an alphabet, and
 * what it then reports. A table of cases goes through groups_of, which builds one ZipGroup per
 * name, and on into detect_alphabets together with the zip's name, which can act as a hint. Two
 * further tests look at which member, formats and styles are picked. The last tests call the text
 * helpers directly: prefix, reversal, style, word splitting and letter order.
 */
#include "scan/alphabet.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace skein {
namespace {

struct Folder {
  std::string folder;
  std::vector<std::string> names;
  std::string format = "pes";
};

// Makes one group per name, in the order given, with a single member path and format. An empty
// folder adds no slash: "" and "A" give "A.pes", while "Fonts/Bold" and "A" give
// "Fonts/Bold/A.pes".
std::vector<ZipGroup> groups_of(const std::vector<Folder>& folders) {
  std::vector<ZipGroup> out;
  for (const auto& f : folders)
    for (const auto& name : f.names) {
      ZipGroup g;
      g.name = name;
      g.folder = f.folder;
      g.entries = {(f.folder.empty() ? "" : f.folder + "/") + name + "." + f.format};
      g.formats = {f.format};
      g.artwork = f.format == "svg";
      out.push_back(std::move(g));
    }
  return out;
}

std::vector<std::string> letters(char from, char to) {
  std::vector<std::string> out;
  for (char c = from; c <= to; ++c)
    out.emplace_back(1, c);
  return out;
}

// Takes a by value so that it can append to its own copy; the rows below use it to mix letters
// with other names in one folder.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<std::string> kFlowers = {"Rose",  "Tulip",  "Daisy",  "Lily",  "Iris",
                                           "Poppy", "Orchid", "Violet", "Peony", "Aster"};
// n can be at most 10, the size of kFlowers, since the end iterator is begin plus n. None of these
// names is a letter, so they lower a folder's share of letters.
std::vector<std::string> flowers(std::size_t n) {
  return {kFlowers.begin(), kFlowers.begin() + static_cast<std::ptrdiff_t>(n)};
}

struct Case {
  std::string what;
  std::string zip_name;
  std::vector<Folder> folders;
  std::optional<std::vector<std::string>> chars;  // none: no alphabet
  std::vector<std::string> styles = {};
};

// Glued styles are counted within a folder: Abold, Bbold and Cbold beside nine flowers make twelve
// names, and three sharing "bold" are enough, but a tenth flower makes thirteen and A to C drop
// out. Folder z supplies D to Q in both rows so that an alphabet is still found. A shared prefix
// has to leave something of the shortest name, so Set, SetA, SetB and SetC yield no letters.
class DetectAlphabets : public testing::TestWithParam<Case> {};

TEST_P(DetectAlphabets, FindsTheLettersOfTheNames) {
  const Case& c = GetParam();
  auto alphabet = detect_alphabets(groups_of(c.folders), c.zip_name);
  if (!c.chars) {
    // The message is evaluated only when the expectation fails, and then alphabet holds a value,
    // so it can be dereferenced.
    EXPECT_FALSE(alphabet) << testing::PrintToString(alphabet->chars);
    return;
  }
  ASSERT_TRUE(alphabet);
  // Compared in order, so a row lists its letters sorted by class and not as its names come: names
  // that start "!", "1", "a", "B", "A" are expected back starting A, B, a, 1, !.
  EXPECT_EQ(alphabet->chars, *c.chars);
  EXPECT_EQ(alphabet->styles, c.styles);
  // entries runs parallel to chars, with one member path per letter.
  EXPECT_EQ(alphabet->entries.size(), alphabet->chars.size());
}

const std::string kHeart = "\u2665";

// The rows sit on both sides of the limits. Without a hint in the zip's name, 12 letters among 20
// names (60%) pass and 11 (55%) do not, and ten names that are all letters are too few; "Font" or
// "letters" in the name lets both through. In the row with the folder Other, 5 + 3 of 16 names
// count, because repeats are included. Artwork groups don't help: four pes letters plus three svg
// ones still count as four.
INSTANTIATE_TEST_SUITE_P(
    Cases, DetectAlphabets,
    testing::Values(
        Case{"four design groups are too few",
             "font.zip",
             {{"", letters('A', 'D')}, {"", {"A", "B", "C"}, "svg"}},
             std::nullopt},
        Case{"ten letters with a hint in the name",
             "Script Font.zip",
             {{"", letters('A', 'J')}},
             letters('A', 'J')},
        Case{"ten letters without a hint", "Designs.zip", {{"", letters('A', 'J')}}, std::nullopt},
        Case{"twelve of twenty names are letters",
             "Designs.zip",
             {{"", letters('A', 'L') + flowers(8)}},
             letters('A', 'L')},
        Case{"eleven of twenty names are letters",
             "Designs.zip",
             {{"", letters('A', 'K') + flowers(9)}},
             std::nullopt},
        Case{"eleven of twenty with a hint",
             "letters.zip",
             {{"", letters('A', 'K') + flowers(9)}},
             letters('A', 'K')},
        Case{"a letter found before still counts as named",
             "Font.zip",
             {{"", letters('A', 'E') + flowers(8)}, {"Other", letters('A', 'C')}},
             letters('A', 'E')},
        Case{"a shared prefix",
             "x.zip",
             {{"",
               {"Monogram_A", "Monogram_B", "Monogram_C", "Monogram_D", "Monogram_E", "Monogram_F",
                "Monogram_G", "Monogram_H", "Monogram_I", "Monogram_J", "Monogram_K", "Monogram_L",
                "Monogram_M"}}},
             letters('A', 'M')},
        Case{"a prefix compared without case",
             "font.zip",
             {{"", {"font_A", "Font_B", "FONT_c", "font_D", "font_E"}}},
             std::vector<std::string>{"A", "B", "D", "E", "c"}},
        Case{"a prefix as long as the shortest name is not used",
             "font.zip",
             {{"", {"Set", "SetA", "SetB", "SetC"}}, {"z", letters('D', 'H')}},
             letters('D', 'H')},
        Case{"lower-case marks beside capitals",
             "font.zip",
             {{"", {"A", "B", "C", "A lowercase", "B lowercase", "C lowercase"}}},
             std::vector<std::string>{"A", "B", "C", "a", "b", "c"}},
        Case{"a suffix that all names share is cut",
             "font.zip",
             {{"", {"A lowercase", "B lowercase", "C lowercase", "D lowercase", "E lowercase"}}},
             letters('A', 'E')},
        Case{"the lower mark wins over the upper one",
             "font.zip",
             {{"", {"q small caps", "A", "B", "C", "D"}}},
             std::vector<std::string>{"A", "B", "C", "D", "q"}},
        Case{"an upper mark upper-cases by Unicode rules",
             "font.zip",
             {{"", {"\u00df caps", "A", "B", "C", "D"}}},
             std::vector<std::string>{"A", "B", "C", "D", "SS"}},
        Case{"spelled-out signs and digits",
             "font.zip",
             {{"", {"exclamation", "DOT", "Heart", "zero", "A"}}},
             std::vector<std::string>{"A", "0", "!", ".", kHeart}},
        Case{"a lone sign is its own letter, two are none",
             "font.zip",
             {{"", {"-", "--", "A", "B", "C", "D"}}},
             std::vector<std::string>{"A", "B", "C", "D", "-"}},
        Case{"letters glued to a style enough names share",
             "font.zip",
             {{"", {"Abold", "Bbold", "Cbold", "Aitalic", "Bitalic", "Citalic"}},
              {"z", letters('D', 'E')}},
             letters('A', 'E')},
        Case{"a glued style of two names is no style",
             "font.zip",
             {{"", letters('A', 'E') + std::vector<std::string>{"Xbold", "Ybold"}}},
             letters('A', 'E')},
        Case{"the threshold is 3 for twelve names",
             "font.zip",
             {{"", std::vector<std::string>{"Abold", "Bbold", "Cbold"} + flowers(9)},
              {"z", letters('D', 'Q')}},
             letters('A', 'Q')},
        Case{"the threshold is 4 for thirteen names",
             "font.zip",
             {{"", std::vector<std::string>{"Abold", "Bbold", "Cbold"} + flowers(10)},
              {"z", letters('D', 'Q')}},
             letters('D', 'Q')},
        Case{"style folders",
             "x.zip",
             {{"Fonts/Bold", letters('A', 'Z')}, {"Fonts/Regular", letters('A', 'Z')}},
             letters('A', 'Z'),
             {"Bold", "Regular"}},
        Case{"one style folder is no styles",
             "x.zip",
             {{"Fonts/Bold", letters('A', 'Z')}},
             letters('A', 'Z')},
        Case{"letters in class order",
             "font.zip",
             {{"", {"!", "1", "a", "B", "A", "heart", "\u00c4"}}},
             std::vector<std::string>{"A", "B", "a", "1", "!", "\u00c4", kHeart}}),
    [](const testing::TestParamInfo<Case>& info) {
      // GoogleTest accepts only letters, digits and underscores here and wants unique names, so
      // two descriptions must differ in more than their punctuation. The cast keeps isalnum
      // defined for bytes above 127.
      std::string name;
      for (char c : info.param.what)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// Regular is passed in first, yet the members come from Bold: folders are taken in sorted order,
// not in the order of the groups.
TEST(DetectAlphabetsOutput, TakesEachLettersMemberFromTheFirstFolderAndGroupThatNamesIt) {
  auto groups =
      groups_of({{"Fonts/Regular", letters('A', 'Z')}, {"Fonts/Bold", letters('A', 'Z')}});
  auto alphabet = detect_alphabets(groups, "x.zip");
  ASSERT_TRUE(alphabet);
  EXPECT_EQ(alphabet->entries.front(), "Fonts/Bold/A.pes");
  EXPECT_EQ(alphabet->entries.back(), "Fonts/Bold/Z.pes");
  EXPECT_EQ(alphabet->styles, (std::vector<std::string>{"Bold", "Regular"}));
}

TEST(DetectAlphabetsOutput, UsesEachGroupsPreferredMemberAndListsEveryFormatOnce) {
  auto groups = groups_of({{"Font", letters('A', 'E')}});
  groups[0].entries = {"Font/A.pes", "Font/A.dst"};
  groups[0].formats = {"pes", "dst"};
  groups[1].entries = {"Font/B.jef", "Font/B.pes"};
  groups[1].formats = {"jef", "pes"};
  // F would follow A to E if it counted, but an artwork group gives neither a letter nor its svg
  // format.
  ZipGroup art;
  art.name = "F";
  art.entries = {"F.svg"};
  art.formats = {"svg"};
  art.artwork = true;
  groups.push_back(art);
  auto alphabet = detect_alphabets(groups, "font.zip");
  ASSERT_TRUE(alphabet);
  EXPECT_EQ(alphabet->chars, letters('A', 'E'));
  // The first entry of a group is the preferred one, so B comes from the jef file although a pes
  // file is there too.
  EXPECT_EQ(alphabet->entries, (std::vector<std::string>{"Font/A.pes", "Font/B.jef", "Font/C.pes",
                                                         "Font/D.pes", "Font/E.pes"}));
  // The formats come from every member of the letter groups, sorted: dst appears although no dst
  // file was picked as an entry.
  EXPECT_EQ(alphabet->formats, (std::vector<std::string>{"dst", "jef", "pes"}));
}

// The prefix ends between whole characters. Capital and small A with diaeresis share their first
// UTF-8 byte, C3, so a comparison by bytes would return "x" plus half a character.
TEST(AlphabetTextRules, CommonPrefixKeepsTheFirstNamesSpelling) {
  EXPECT_EQ(common_prefix_ignoring_case({"font_A", "Font_B", "FONT_c"}), "font_");
  EXPECT_EQ(common_prefix_ignoring_case({}), "");
  EXPECT_EQ(common_prefix_ignoring_case({"", "a"}), "");
  EXPECT_EQ(common_prefix_ignoring_case({"abc"}), "abc");
  // Only ASCII letters fold: a capital A with diaeresis and a small one differ.
  EXPECT_EQ(common_prefix_ignoring_case({"x\u00c4y", "X\u00e4y"}), "x");
  EXPECT_EQ(common_prefix_ignoring_case({"\u00c4b", "\u00c4c"}), "\u00c4");
}

// The two bytes of the last letter have to stay in order; reversing the bytes would give text that
// isn't UTF-8.
TEST(AlphabetTextRules, ReversalIsByCharacters) {
  EXPECT_EQ(reversed_by_characters("ab\u00c4"), "\u00c4ba");
  EXPECT_EQ(reversed_by_characters(""), "");
}

// The case is ignored for the comparison but kept in what is returned. A text shorter than the
// prefix comes back whole.
TEST(AlphabetTextRules, StripPrefixComparesLowerCasedTexts) {
  EXPECT_EQ(strip_prefix_ignoring_case("font_", "FONT_c"), "c");
  EXPECT_EQ(strip_prefix_ignoring_case("font_", "font_"), "");
  EXPECT_EQ(strip_prefix_ignoring_case("font_", "fon"), "fon");
  EXPECT_EQ(strip_prefix_ignoring_case("", "abc"), "abc");
}

// The rest is trimmed at both ends and lower-cased: "A - Bold._" loses its A, then the spaces and
// marks around "Bold", and ends as "bold".
TEST(AlphabetTextRules, StylePartDropsTheFirstCharacterAndTrims) {
  EXPECT_EQ(style_part("Abold"), "bold");
  EXPECT_EQ(style_part("A - Bold._"), "bold");
  EXPECT_EQ(style_part("\u00c4Italic"), "italic");
  EXPECT_EQ(style_part("A"), "");
  EXPECT_EQ(style_part(""), "");
  EXPECT_EQ(style_part("A..."), "");
}

// Spaces, hyphens, dots and underscores separate words, as do the ideographic and the no-break
// space. A run of them makes no empty words.
TEST(AlphabetTextRules, LetterWordsSplitAtSpaceAndMarks) {
  EXPECT_EQ(letter_words("q small-caps.x_y"),
            (std::vector<std::string>{"q", "small", "caps", "x", "y"}));
  EXPECT_EQ(letter_words("a\u3000b\u00a0c"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(letter_words("-_. ").empty());
  EXPECT_TRUE(letter_words("").empty());
}

// The order is capitals, small letters, digits, ASCII signs, then the rest. Equal letters must
// give false, since std::sort needs a strict order.
TEST(AlphabetTextRules, LetterClassOrder) {
  EXPECT_TRUE(letter_class_order("Z", "a"));
  EXPECT_TRUE(letter_class_order("z", "0"));
  EXPECT_TRUE(letter_class_order("9", "!"));
  EXPECT_TRUE(letter_class_order("!", "\u00c4"));
  EXPECT_TRUE(letter_class_order("A", "B"));
  EXPECT_FALSE(letter_class_order("B", "A"));
  EXPECT_FALSE(letter_class_order("A", "A"));
  EXPECT_TRUE(letter_class_order("9", ""));
}

}  // namespace
}  // namespace skein
