#include "platform/paths.h"

#include <gtest/gtest.h>

namespace skein {
namespace {

TEST(PathFileName, IgnoresTrailingSeparatorsAndDots) {
  struct Case {
    std::string_view path;
    std::optional<std::string_view> name;
  } cases[] = {
      {"/a/b", "b"},       {"/a/b/", "b"},     {"/a/b//.", "b"},        {"b", "b"},
      {"/", std::nullopt}, {"", std::nullopt}, {"/a/..", std::nullopt}, {"./x.pes", "x.pes"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(path_file_name(c.path), c.name) << c.path;
}

TEST(SamePathAndLiesUnder, CompareWholeComponents) {
  struct Case {
    std::string_view path;
    std::string_view place;
    bool same;
    bool under;
  } cases[] = {
      {"/home/ann/Designs", "/home/ann/Designs", true, true},
      {"/home/ann/Designs/", "/home/ann/Designs", true, true},
      {"/home/ann//Designs", "/home/ann/Designs///", true, true},
      {"/home/ann/./Designs/.", "/home/ann/Designs", true, true},
      {"/home/ann/Designs/rose.pes", "/home/ann/Designs", false, true},
      {"/home/ann/Designs/old/letters.zip", "/home/ann/Designs/", false, true},
      {"/home/ann/Designs2/tulip.pes", "/home/ann/Designs", false, false},
      {"/home/ann/designs", "/home/ann/Designs", false, false},
      {"/home/ann", "/home/ann/Designs", false, false},
      {"/home/ann/Designs/../x.pes", "/home/ann/x.pes", false, false},
      {"/home/ann/Designs\\rose.pes", "/home/ann/Designs", false, false},
      {"/", "//", true, true},
      {"/home", "/", false, true},
      {"home/ann", "/home/ann", false, false},
      {"/home/ann", "home/ann", false, false},
      {"./designs", "designs", true, true},
      {"", "", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_path(c.path, c.place), c.same) << c.path << " " << c.place;
    EXPECT_EQ(same_path(c.place, c.path), c.same) << c.place << " " << c.path;
    EXPECT_EQ(path_lies_under(c.path, c.place), c.under) << c.path << " " << c.place;
  }
}

TEST(NameExtension, LastDotUnlessItLeads) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> ext;
  } cases[] = {
      {"a.PES", "PES"},     {"a.b.emb", "emb"},      {"a.", ""},         {".pes", std::nullopt},
      {"..", std::nullopt}, {"plain", std::nullopt}, {"._e.pes", "pes"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(name_extension(c.name), c.ext) << c.name;
}

}  // namespace
}  // namespace skein
