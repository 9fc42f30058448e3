/*
 * Checks path and file-name functions that work on text alone; no test here touches the disk. Each
 * test is mostly a table of inputs with expected results, run through one loop whose failure
 * messages name the input. Paths are compared component by component: repeated and trailing
 * separators and "." are mostly passed over, while ".." is kept as a component and not resolved.
 * The tables also use names that aren't valid UTF-8, since a file name may hold such bytes, and
 * the last test covers finding the real path again from its lossy text.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skein {
namespace {

// For "/a/b//." the final "." and the empty pieces before it are skipped, which leaves "b". A path
// ending in ".." has no name, as its last component isn't one.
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

// One component is taken off the end and nothing is resolved: "/a/b/.." loses its ".." and gives
// "/a/b". The rest keeps its spelling, so "//a//b//" gives "//a" with both leading separators.
TEST(PathParent, ByComponents) {
  struct Case {
    std::string_view path;
    // An empty parent and none at all are different answers: "a" has the parent "", while "/" and
    // the empty path have none.
    std::optional<std::string_view> parent;
  } cases[] = {
      {"/a/b", "/a"},
      {"/a/b/", "/a"},
      {"//a//b//", "//a"},
      {"/a", "/"},
      {"/a/.", "/"},
      {"/a/b/..", "/a/b"},
      {"/a/b/.", "/a"},
      {"a/b", "a"},
      {"a", ""},
      {"./roses.zip", "."},
      {".", ""},
      {"/", std::nullopt},
      {"//", std::nullopt},
      {"/.", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(path_parent(c.path), c.parent) << c.path;
}

// A ".." is never worked out, so "/home/ann/Designs/../x.pes" isn't the same as "/home/ann/x.pes".
// Letter case counts, a backslash is an ordinary character, and an absolute path never equals a
// relative one.
TEST(SamePathAndLiesUnder, CompareWholeComponents) {
  struct Case {
    std::string_view path;
    std::string_view place;
    bool same;
    // A path lies under itself, so this is true wherever same is.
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
    // Sameness must hold both ways round; lying under is asked in one direction only, since
    // "/home" lies under "/" but not the reverse.
    EXPECT_EQ(same_path(c.path, c.place), c.same) << c.path << " " << c.place;
    EXPECT_EQ(same_path(c.place, c.path), c.same) << c.place << " " << c.path;
    EXPECT_EQ(path_lies_under(c.path, c.place), c.under) << c.path << " " << c.place;
  }
}

// The file-name rule and the last-dot rule differ where a name's last "." begins it; a name
// without one and a name ending in one show what each gives. Only the lowered extension takes a
// path, and asks for text.
TEST(FileNameParts, EachRuleWhereTheyDiffer) {
  constexpr auto none = std::nullopt;
  struct Case {
    std::string_view name;
    std::optional<std::string_view> extension;
    // For ".pes" the file-name rule sees no extension and keeps the whole name as stem, while the
    // last-dot rule gives "" and "pes". With no dot, as in "plain", both halves of the last-dot
    // rule are the whole name.
    std::string_view stem, before_dot, after_dot;
    // Here "/a.b/plain" has no extension, because the folder is set aside first; the other
    // functions take the whole text as a name and split at the folder's dot. Bytes that aren't
    // UTF-8 give none, but "a." gives an empty extension.
    std::optional<std::string> lowered;
  } cases[] = {
      {"Rose.PES", "PES", "Rose", "Rose", "PES", "pes"},
      {"a.PES", "PES", "a", "a", "PES", "pes"},
      {"a.b.emb", "emb", "a.b", "a.b", "emb", "emb"},
      {"a.b.c.svg", "svg", "a.b.c", "a.b.c", "svg", "svg"},
      {"._e.pes", "pes", "._e", "._e", "pes", "pes"},
      {".pes", none, ".pes", "", "pes", none},
      {".hidden", none, ".hidden", "", "hidden", none},
      {"..", none, "..", ".", "", none},
      {"a.", "", "a", "a", "", ""},
      {"plain", none, "plain", "plain", "plain", none},
      {"r\xf6se.p\xe9s", "p\xe9s", "r\xf6se", "r\xf6se", "p\xe9s", none},
      {"/a/Rose.PES", "PES", "/a/Rose", "/a/Rose", "PES", "pes"},
      {"/a.b/plain", "b/plain", "/a", "/a", "b/plain", none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_extension(c.name), c.extension) << c.name;
    EXPECT_EQ(file_stem(c.name), c.stem) << c.name;
    EXPECT_EQ(before_last_dot(c.name), c.before_dot) << c.name;
    EXPECT_EQ(after_last_dot(c.name), c.after_dot) << c.name;
    EXPECT_EQ(lowered_file_extension(c.name), c.lowered) << c.name;
  }
}

// A stem as text keeps the file_stem rule and replaces what isn't UTF-8.
TEST(StemText, OfANameAndOfAPath) {
  EXPECT_EQ(file_stem_text("Rose.pes"), "Rose");
  EXPECT_EQ(file_stem_text(".pes"), ".pes");
  // The lone byte F6 isn't valid UTF-8 and becomes U+FFFD, the three bytes EF BF BD.
  EXPECT_EQ(file_stem_text("r\xf6se.pes"), "r\xEF\xBF\xBDse");
  struct Case {
    std::string_view path;
    // None where the path has no file name to take a stem from.
    std::optional<std::string> stem;
  } cases[] = {
      {"/a/Roses.zip", "Roses"}, {"/a/Roses.zip/", "Roses"},
      {"/a/.zip", ".zip"},       {"/a/r\xf6se.zip", "r\xEF\xBF\xBDse"},
      {"/", std::nullopt},       {"/a/..", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(path_stem_text(c.path), c.stem) << c.path;
}

TEST(PathByText, AKnownPathByItsBytesElseTheOneWhoseTextIsAsked) {
  // "caf\xe9" is Latin-1; its text, the page's only form of it, is "caf\uFFFD".
  const std::string latin1 = "/d/caf\xe9.pes";
  // The same name after its byte E9 was replaced by U+FFFD. Other bytes give this text too, E8 for
  // one, so it can stand for more than one real path.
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
    // Known paths are offered one by one and the answer is read after the last. Two different
    // paths with the asked text cancel each other and the asked path comes back, but respellings
    // of one path count once.
    for (const std::string& known : c.known)
      match.offer(known);
    EXPECT_EQ(match.path(), c.path);
  }
  // A path without a replacement character is settled before anything is offered, so a caller can
  // skip the search.
  EXPECT_TRUE(PathByText("/d/a.pes").settled());
  PathByText searching(text);
  EXPECT_FALSE(searching.settled());
  // A match by text alone leaves the search open, because a later offer could be a second path of
  // the same text or the exact bytes.
  searching.offer(latin1);
  EXPECT_FALSE(searching.settled());  // a byte-for-byte match may yet come
  searching.offer(text);
  EXPECT_TRUE(searching.settled());
}

}  // namespace
}  // namespace skein
