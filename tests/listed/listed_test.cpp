/*
 * Pins the table of listed file kinds and the two ways into it: taking an extension from a path
 * and finding a row by extension. Rows are identified by their address within the table, so its
 * order and size are part of what is checked. The last test also keeps the table apart from the
 * extensions that the machine file readers take.
 */
#include "listed/listed.h"

#include <gtest/gtest.h>

#include "machfile/dispatch.h"

namespace skein {
namespace {

// Here jef+ comes back where jef does not, a dot that begins the name starts no extension, and a
// final `/.` is passed over.
TEST(Listed, ExtensionsOfPaths) {
  struct Case {
    std::string_view path;
    std::optional<std::string> ext;
  } cases[] = {
      {"/d/Design.CVP", "cvp"},
      {"/d/design.cvp", "cvp"},
      {"/d/design.Cvp", "cvp"},
      {"/d/design.JEF+", "jef+"},
      {"/d/design.jef", std::nullopt},
      {"/d/.emb", std::nullopt},
      {"/d/a.b.emb", "emb"},
      {"/d/a.", std::nullopt},
      {"/d/plain", std::nullopt},
      {"/d/x.\xFF", std::nullopt},
      {"/d/..", std::nullopt},
      {"/d/x.emb/.", "emb"},
      // Only A to Z are folded: a non-ASCII letter stays as it is.
      {"/d/x.\xC3\x89MB", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(listed_extension(c.path), c.ext) << c.path;
}

TEST(Listed, FindsRowsIgnoringAsciiCase) {
  const ListedKind* zsk = find_listed("T05");
  ASSERT_NE(zsk, nullptr);
  EXPECT_EQ(zsk - listed_kinds().data(), 26);
  EXPECT_EQ(zsk->program, "Wilcom machine file (ZSK)");
  EXPECT_EQ(find_listed(""), nullptr);
  EXPECT_EQ(find_listed("xyz"), nullptr);
  const ListedKind* corvane = find_listed("corvane");
  ASSERT_NE(corvane, nullptr);
  EXPECT_EQ(corvane->program, "Corvane project");
  EXPECT_FALSE(corvane->machine);
  EXPECT_TRUE(corvane->opens);
  const ListedKind* vp4 = find_listed("vp4");
  EXPECT_EQ(vp4->program, "Pfaff / Husqvarna Viking machine file");
  EXPECT_TRUE(vp4->machine);
  EXPECT_FALSE(vp4->opens);
}

TEST(Listed, TableHoldsNoDesignExtension) {
  ASSERT_EQ(listed_kinds().size(), 28u);
  for (const ListedKind& row : listed_kinds()) {
    EXPECT_FALSE(is_machine_extension(row.ext)) << row.ext;
    EXPECT_NE(row.ext, "zip");
    EXPECT_NE(row.ext, "svg");
    // The first eleven rows are working files and projects, the rest machine files.
    EXPECT_EQ(row.machine, &row - listed_kinds().data() >= 11) << row.ext;
    // Comparing addresses also rules out duplicates: of two rows with one extension, the lookup
    // could return only one.
    EXPECT_EQ(find_listed(row.ext), &row);
    EXPECT_EQ(row.opens, row.ext == "cvp" || row.ext == "corvane");
  }
}

}  // namespace
}  // namespace skein
