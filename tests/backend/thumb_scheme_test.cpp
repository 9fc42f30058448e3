/*
 * Checks how a picture address becomes a reply: the last piece of the address has to be sixteen
 * hex digits and ".png", and the file of that name under "thumbs" in the data folder comes back
 * byte for byte. The fixture points a Shared at a scratch folder, the tests put files there and
 * then call serve_thumb directly, with no server thread in between. Other names, absent files and
 * folders give a 404.
 */
#include "backend/thumb_scheme.h"

#include <gtest/gtest.h>

#include "kit/files.h"

namespace skein {
namespace {

namespace fs = std::filesystem;

class ThumbScheme : public ::testing::Test {
 protected:
  ThumbScheme() { shared.data_dir = scratch.path(); }

  void cache(const std::string& name, std::vector<std::uint8_t> bytes) {
    scratch.write("thumbs/" + name, bytes);
  }

  test::ScratchDir scratch;
  Shared shared;
};

// Compared as a list of pairs, so the order of the headers counts too. The age is in seconds: 365
// days of 86400.
const std::vector<std::pair<std::string, std::string>> hit_headers = {
    {"Content-Type", "image/png"}, {"Cache-Control", "max-age=31536000, immutable"}};

TEST_F(ThumbScheme, BothAddressFormsGetTheFileAsItIs) {
  // The zero byte would cut the body short if it were handled as a C string, and 0x89 and 0xff are
  // not valid UTF-8.
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0, 1, 2, 0xff};
  cache("0123456789abcdef.png", png);
  for (const char* address :
       {"http://thumb.localhost/0123456789abcdef.png", "thumb://localhost/0123456789abcdef.png",
        "thumb://localhost/any/further/pieces/0123456789abcdef.png", "0123456789abcdef.png"}) {
    SchemeReply reply = serve_thumb(shared, address);
    EXPECT_EQ(reply.status, 200) << address;
    EXPECT_EQ(reply.headers, hit_headers) << address;
    EXPECT_EQ(reply.body, png) << address;
  }
}

TEST_F(ThumbScheme, UpperCaseDigitsNameTheirOwnFile) {
  cache("0123456789ABCDEF.png", {1, 2, 3});
  SchemeReply reply = serve_thumb(shared, "thumb://localhost/0123456789ABCDEF.png");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(ThumbScheme, NamesOfAnyOtherFormMiss) {
  // These files exist, so the misses on their names come from the rule for names and not from an
  // absent file.
  cache("0123456789abcdef.png", {1});
  cache("0123456789abcdef.PNG", {1});
  cache("0123456789abcdeg.png", {1});
  for (const char* address : {
           "thumb://localhost/0123456789abcdef.PNG",
           "thumb://localhost/123456789abcdef.png",
           "thumb://localhost/00123456789abcdef.png",
           "thumb://localhost/0123456789abcdeg.png",
           "thumb://localhost/0123456789abcdef.png?v=1",
           "thumb://localhost/0123456789abcdef.png/",
           "thumb://localhost/../thumbs/0123456789abcdef.png/..",
           "thumb://localhost/",
           "",
       }) {
    SchemeReply reply = serve_thumb(shared, address);
    EXPECT_EQ(reply.status, 404) << address;
    EXPECT_TRUE(reply.headers.empty()) << address;
    EXPECT_TRUE(reply.body.empty()) << address;
  }
}

TEST_F(ThumbScheme, AMissingFileMissesAndNothingIsRemembered) {
  const char* address = "thumb://localhost/fedcba9876543210.png";
  SchemeReply miss = serve_thumb(shared, address);
  EXPECT_EQ(miss.status, 404);
  EXPECT_TRUE(miss.body.empty());
  // The same address is asked again once the file is there; a remembered miss would still answer
  // 404.
  cache("fedcba9876543210.png", {7});
  EXPECT_EQ(serve_thumb(shared, address).status, 200);
}

TEST_F(ThumbScheme, AFolderOfThatNameIsNoPicture) {
  // The name passes the rule and something exists under it, so only a look at what kind of entry
  // it is can give the miss.
  fs::create_directories(scratch.path() / "thumbs" / "0000000000000000.png");
  EXPECT_EQ(serve_thumb(shared, "thumb://localhost/0000000000000000.png").status, 404);
}

}  // namespace
}  // namespace skein
