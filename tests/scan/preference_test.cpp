/*
 * Checks the preference order of format names: a name's rank in a fixed table of eleven, and the
 * comparisons built on that rank. The first test fixes the ranks, the second the pairwise order
 * with its tie-break on bytes, and the last uses both comparators as sort predicates.
 */
#include "scan/preference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace skein {
namespace {

TEST(FormatPreference, RanksOfTheTable) {
  const char* order[] = {"jef", "pes", "vp3", "exp", "dst", "xxx",
                         "hus", "pcs", "sew", "u01", "pec"};
  // The array index is the expected rank, so "jef" must give 0 and "pec" 10.
  for (unsigned i = 0; i < 11; ++i)
    EXPECT_EQ(format_rank(order[i]), i) << order[i];
  // Names outside the table share rank 11, one past the last; "jeff" and "je" show that a partial
  // match doesn't count.
  for (const char* other : {"svg", "zip", "10o", "100", "", "gt", "gcode", "jeff", "je"})
    EXPECT_EQ(format_rank(other), 11u) << other;
  EXPECT_EQ(format_rank("PES"), 1u);
  EXPECT_EQ(format_rank("Jef"), 0u);
  // Only ASCII letters fold.
  EXPECT_EQ(format_rank("p\xC3\xA9"), 11u);
}

TEST(FormatPreference, OrdersByRankThenByBytes) {
  const char* order[] = {"jef", "pes", "vp3", "exp", "dst", "xxx",
                         "hus", "pcs", "sew", "u01", "pec", "100"};
  // Each neighbouring pair is tried both ways round; the last pair sets "pec" (10) against the
  // unranked "100" (11).
  for (int i = 0; i + 1 < 12; ++i) {
    EXPECT_TRUE(format_preference(order[i], order[i + 1])) << order[i];
    EXPECT_FALSE(format_preference(order[i + 1], order[i])) << order[i];
  }
  EXPECT_TRUE(format_preference("pes", "pec"));
  // Both have rank 11, so the third byte decides: '0' is below 'o'.
  EXPECT_TRUE(format_preference("100", "10o"));
  EXPECT_TRUE(format_preference("dst", "100"));
  EXPECT_TRUE(format_preference("PES", "pes"));  // capitals are the lower bytes
  EXPECT_FALSE(format_preference("pes", "PES"));
  EXPECT_TRUE(format_preference("gt", "gtx"));  // the shorter start comes first
  // Equal names must compare false, as std::stable_sort requires of its predicate.
  EXPECT_FALSE(format_preference("svg", "svg"));
  EXPECT_TRUE(by_format_rank("jef", "svg"));
  // Bytes compare unsigned: a non-ASCII name comes after every ASCII one of its rank.
  EXPECT_TRUE(format_preference("zip", "\xC3\xA9"));
}

TEST(FormatPreference, StableSorts) {
  std::vector<std::string> formats = {"pec", "dst", "pes", "svg", "jef"};
  std::stable_sort(formats.begin(), formats.end(),
                   [](const std::string& a, const std::string& b) { return by_format_rank(a, b); });
  // The input ranks are 10, 4, 1, 11 and 0.
  EXPECT_EQ(formats, (std::vector<std::string>{"jef", "pes", "dst", "pec", "svg"}));

  // Members of equal format keep the order they came in.
  std::vector<std::pair<std::string, int>> members = {
      {"pes", 0}, {"dst", 1}, {"pes", 2}, {"dst", 3}, {"pes", 4}};
  std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
    return format_preference(a.first, b.first);
  });
  std::vector<int> order;
  for (auto& m : members)
    order.push_back(m.second);
  EXPECT_EQ(order, (std::vector<int>{0, 2, 4, 1, 3}));
}

}  // namespace
}  // namespace skein
