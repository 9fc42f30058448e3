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
