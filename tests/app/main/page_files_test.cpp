/*
 * Tests the page files built into the program and the tool that packs them. The first group reads
 * entries through page_file and compares them with the sources under SKEIN_PAGE_ROOT; the second
 * runs pack_files on a scratch folder and checks the script digests in its output, then those in
 * the built table. expected_digest works them out separately through OpenSSL, so the tool isn't
 * checked against itself.
 */
#include "app/src/main/page_files.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <regex>

#include "kit/command.h"
#include "kit/files.h"

namespace skein {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened gives an empty vector and no error, so the failure shows only later,
// in what is compared.
std::vector<std::uint8_t> read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string text_of(std::span<const std::uint8_t> bytes) {
  return {bytes.begin(), bytes.end()};
}

TEST(PageFiles, EveryFileOfThePageUnpacksAsItWasBuilt) {
  const fs::path root = SKEIN_PAGE_ROOT;
  ASSERT_FALSE(embedded_page_files().entries.empty());
  for (const PageFileEntry& entry : embedded_page_files().entries) {
    auto packed = page_file(embedded_page_files(), entry.key);
    ASSERT_TRUE(packed) << entry.key;
    // The key's leading '/' has to go, because joining root with a path that starts at '/' would
    // discard root.
    EXPECT_EQ(*packed, read_bytes(root / std::string(entry.key.substr(1)))) << entry.key;
  }
  EXPECT_TRUE(page_file(embedded_page_files(), "/index.html"));
}

TEST(PageFiles, KeysAreComparedExactly) {
  for (const char* key : {"/INDEX.HTML", "/Index.html", "index.html", "/index.html/",
                          "//index.html", "/missing.js", ""})
    EXPECT_FALSE(page_file(embedded_page_files(), key)) << key;
}

TEST(PageFiles, EachRequestUnpacksAnew) {
  auto first = page_file(embedded_page_files(), "/index.html");
  ASSERT_TRUE(first);
  (*first)[0] ^= 0xff;
  // Flipping every bit of the first byte is sure to change it; were the unpacked bytes kept and
  // shared, this second call would show the same change.
  EXPECT_NE(*page_file(embedded_page_files(), "/index.html"), *first);
}

TEST(PageFiles, AStreamThatDoesntUnpackToItsSizeGivesNothing) {
  const std::uint8_t junk[] = {1, 2, 3, 4, 5};
  // The entry gives 5, the length of the junk, so handing the stored bytes back as they are would
  // fail the test too.
  const PageFileEntry entries[] = {{"/a.js", junk, 5}};
  EXPECT_FALSE(page_file(PageFiles{entries, {}}, "/a.js"));
}

TEST(PageFiles, MediaTypesByExtension) {
  EXPECT_EQ(page_media_type("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(page_media_type("/style.css"), "text/css; charset=utf-8");
  EXPECT_EQ(page_media_type("/app.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(page_media_type("/notes/brand.png"), "image/png");
  EXPECT_EQ(page_media_type("/notes/usb.webp"), "image/webp");
}

// The build step, run on a folder of its own: digests of the two scripts, page script first,
// the same whatever the line ends.
std::vector<std::string> built_digests(const fs::path& dir) {
  fs::path out = dir / "out.cpp";
  std::vector<std::string> names;
  // The output goes to the same folder, hence the skipped .cpp files. Directory order is
  // unspecified, so the tool may get the scripts in any order; the names go unquoted and must hold
  // nothing the shell treats specially.
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() != ".cpp") names.push_back(entry.path().filename().string());
  std::string command = test::shell_quoted(fs::path(SKEIN_TOOLS_DIR) / "pack_files") + " page " +
                        test::shell_quoted(out) + " " + test::shell_quoted(dir);
  for (const auto& name : names)
    command += " " + name;
  test::run_command(command);
  std::string text = text_of(read_bytes(out));
  std::vector<std::string> found;
  std::regex digest("'sha256-[A-Za-z0-9+/=]+'");
  for (std::sregex_iterator it(text.begin(), text.end(), digest), end; it != end; ++it)
    found.push_back(it->str());
  return found;
}

std::string expected_digest(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  // Base64 turns every 3 bytes, or a last part of 3, into 4 characters: the 32 bytes of SHA-256
  // take 4 * 11 = 44. EVP_EncodeBlock also writes a zero after them, which falls on the string's
  // own terminator.
  std::string b64(4 * ((length + 2) / 3), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, int(length));
  return "'sha256-" + b64 + "'";
}

TEST(PageBuildStep, DigestsTheTwoScriptsOverLfLineEnds) {
  const std::string app = "const a = 1;\nconsole.log(a);\n";
  const std::string notes = "let n = 2;\n";
  std::vector<std::string> lf;
  {
    test::ScratchDir dir;
    // A page that is no script must add no digest to the list.
    dir.write("index.html", std::vector<std::uint8_t>{'<', 'p', '>'});
    dir.write("notes.js", std::vector<std::uint8_t>(notes.begin(), notes.end()));
    dir.write("app.js", std::vector<std::uint8_t>(app.begin(), app.end()));
    lf = built_digests(dir.path());
  }
  EXPECT_EQ(lf, (std::vector<std::string>{expected_digest(app), expected_digest(notes)}));

  std::string app_crlf = std::regex_replace(app, std::regex("\n"), "\r\n");
  std::string notes_crlf = std::regex_replace(notes, std::regex("\n"), "\r\n");
  test::ScratchDir dir;
  dir.write("app.js", std::vector<std::uint8_t>(app_crlf.begin(), app_crlf.end()));
  dir.write("notes.js", std::vector<std::uint8_t>(notes_crlf.begin(), notes_crlf.end()));
  EXPECT_EQ(built_digests(dir.path()), lf);
}

TEST(PageBuildStep, TheBuiltTableHoldsTheDigestsOfThePagesScripts) {
  const fs::path ui = SKEIN_PAGE_ROOT;
  std::vector<std::string> expected;
  for (const char* script : {"app.js", "notes.js"}) {
    ASSERT_TRUE(fs::exists(ui / script)) << script;
    std::string text = text_of(read_bytes(ui / script));
    // The files on disk may have CRLF line ends while the digests are taken over LF, so the text
    // is converted before hashing.
    expected.push_back(expected_digest(std::regex_replace(text, std::regex("\r\n"), "\n")));
  }
  const auto& built = embedded_page_files().script_digests;
  EXPECT_EQ(std::vector<std::string>(built.begin(), built.end()), expected);
}

}  // namespace
}  // namespace skein
