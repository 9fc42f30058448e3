#include "platform/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(PathByText, AKnownPathByItsBytesElseTheOneWhoseTextIsAsked) {
  // "caf\xe9" is Latin-1; its text, the page's only form of it, is "caf\uFFFD".
  const std::string latin1 = "/d/caf\xe9.pes";
  const std::string text = "/d/caf\xef\xbf\xbd.pes";
  struct Case {
    const char* what;
    std::string asked;
    std::vector<std::string> known;
    std::string path;
  } cases[] = {
      {"by its text", text, {"/d/a.pes", latin1}, latin1},
      {"by its text spelled another way", "/d//./caf\xef\xbf\xbd.pes/", {latin1}, latin1},
      {"one path known twice (a zip's members)",
       text,
       {latin1, latin1, "/d/./caf\xe9.pes"},
       latin1},
      {"two paths of the same text: neither", text, {latin1, "/d/caf\xe8.pes"}, text},
      {"a byte-for-byte match comes first", text, {latin1, text}, text},
      {"nothing known", text, {}, text},
      {"a valid path stands for itself", "/d/a.pes", {"/d/a.pes", latin1}, "/d/a.pes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PathByText match(c.asked);
    for (const std::string& known : c.known)
      match.offer(known);
    EXPECT_EQ(match.path(), c.path);
  }
  EXPECT_TRUE(PathByText("/d/a.pes").settled());
  PathByText searching(text);
  EXPECT_FALSE(searching.settled());
  searching.offer(latin1);
  EXPECT_FALSE(searching.settled());  // a byte-for-byte match may yet come
  searching.offer(text);
  EXPECT_TRUE(searching.settled());
}

}  // namespace
}  // namespace skein
