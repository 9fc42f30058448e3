/*
 * Checks the page files built into the program against those on disk, and the build step that
 * packs them. page_file() finds an entry by its exact key and gives the unpacked bytes, or
 * nothing. The script digests are worked out again here with OpenSSL and compared in order with
 * the built table and with the output of pack_files run on scratch folders. The last test sends
 * the addresses found in the built page through open_site, so the page and that command have to
 * agree on what opens.
 */
#include "backend/page_files.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <regex>

#include "backend/links.h"
#include "kit/app.h"
#include "kit/command.h"
#include "kit/files.h"

namespace skein {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened reads as empty rather than as an error, so a wrong path shows up as
// a failed comparison.
std::vector<std::uint8_t> read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string text_of(std::span<const std::uint8_t> bytes) {
  return {bytes.begin(), bytes.end()};
}

TEST(PageFiles, EveryFileOfThePageUnpacksAsItWasBuilt) {
  const fs::path root = SKEIN_PAGE_ROOT;
  // With an empty table the loop below would pass without checking anything.
  ASSERT_FALSE(embedded_page_files().entries.empty());
  for (const PageFileEntry& entry : embedded_page_files().entries) {
    auto packed = page_file(embedded_page_files(), entry.key);
    ASSERT_TRUE(packed) << entry.key;
    // Keys start with a slash, and joining an absolute path to root would replace root, so the
    // slash is cut off first.
    EXPECT_EQ(*packed, read_bytes(root / std::string(entry.key.substr(1)))) << entry.key;
  }
  EXPECT_TRUE(page_file(embedded_page_files(), "/index.html"));
}

// The lookup doesn't fold case, add or drop a slash, or fall back to an index page for an empty
// key.
TEST(PageFiles, KeysAreComparedExactly) {
  for (const char* key : {"/INDEX.HTML", "/Index.html", "index.html", "/index.html/",
                          "//index.html", "/missing.js", ""})
    EXPECT_FALSE(page_file(embedded_page_files(), key)) << key;
}

TEST(PageFiles, EachRequestUnpacksAnew) {
  auto first = page_file(embedded_page_files(), "/index.html");
  ASSERT_TRUE(first);
  (*first)[0] ^= 0xff;
  // The first byte was flipped in the copy already handed out. If both calls shared a buffer, the
  // change would show here and the two would be equal.
  EXPECT_NE(*page_file(embedded_page_files(), "/index.html"), *first);
}

TEST(PageFiles, AStreamThatDoesntUnpackToItsSizeGivesNothing) {
  const std::uint8_t junk[] = {1, 2, 3, 4, 5};
  const PageFileEntry entries[] = {{"/a.js", junk, 5}};
  EXPECT_FALSE(page_file(PageFiles{entries, {}}, "/a.js"));
}

// The text types name their charset; the image types don't.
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
  // The output goes into the folder that is being packed, so .cpp files are left out of the names
  // below; otherwise a second run would pack the result of the first.
  fs::path out = dir / "out.cpp";
  std::vector<std::string> names;
  // Directory order is unspecified, so the names reach the tool in no set order and the order of
  // the digests has to come from the tool itself.
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() != ".cpp") names.push_back(entry.path().filename().string());
  std::string command = test::shell_quoted(fs::path(SKEIN_TOOLS_DIR) / "pack_files") + " page " +
                        test::shell_quoted(out) + " " + test::shell_quoted(dir);
  // Names are added without quotes, so test files need names free of spaces and shell characters.
  for (const auto& name : names)
    command += " " + name;
  test::run_command(command);
  std::string text = text_of(read_bytes(out));
  std::vector<std::string> found;
  // The digests are picked out of the generated source by their quoted form, in the order in which
  // they stand there.
  std::regex digest("'sha256-[A-Za-z0-9+/=]+'");
  for (std::sregex_iterator it(text.begin(), text.end(), digest), end; it != end; ++it)
    found.push_back(it->str());
  return found;
}

std::string expected_digest(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  // Base64 turns each 3 bytes, or part of 3, into 4 characters: the 32 bytes of SHA-256 give 4 *
  // 11 = 44. EVP_EncodeBlock also writes a closing zero, which lands on the string's own
  // terminator.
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
    // The HTML file is packed but has no digest. The second folder leaves it out and still has to
    // give the same list.
    dir.write("index.html", std::vector<std::uint8_t>{'<', 'p', '>'});
    dir.write("notes.js", std::vector<std::uint8_t>(notes.begin(), notes.end()));
    dir.write("app.js", std::vector<std::uint8_t>(app.begin(), app.end()));
    lf = built_digests(dir.path());
  }
  // notes.js was written first, yet the digest of app.js leads.
  EXPECT_EQ(lf, (std::vector<std::string>{expected_digest(app), expected_digest(notes)}));

  std::string app_crlf = std::regex_replace(app, std::regex("\n"), "\r\n");
  std::string notes_crlf = std::regex_replace(notes, std::regex("\n"), "\r\n");
  test::ScratchDir dir;
  dir.write("app.js", std::vector<std::uint8_t>(app_crlf.begin(), app_crlf.end()));
  dir.write("notes.js", std::vector<std::uint8_t>(notes_crlf.begin(), notes_crlf.end()));
  EXPECT_EQ(built_digests(dir.path()), lf);
}

// One digest per script module of the page: the page script, the notes script, then the others
// by name.
TEST(PageBuildStep, TheBuiltTableHoldsTheDigestsOfEveryScriptModule) {
  const fs::path ui = SKEIN_PAGE_ROOT;
  std::vector<std::string> others;
  for (const auto& entry : fs::directory_iterator(ui)) {
    std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".js" && name != "app.js" && name != "notes.js")
      others.push_back(name);
  }
  // Directory order is unspecified, while the built table has these by name.
  std::sort(others.begin(), others.end());
  ASSERT_FALSE(others.empty()) << "the page is one script again?";
  std::vector<std::string> expected;
  std::vector<std::string> scripts{"app.js", "notes.js"};
  scripts.insert(scripts.end(), others.begin(), others.end());
  for (const std::string& script : scripts) {
    std::string text = text_of(read_bytes(ui / script));
    // The digests are taken over LF line ends, so a copy of the page with CRLF has to be converted
    // before hashing.
    expected.push_back(expected_digest(std::regex_replace(text, std::regex("\r\n"), "\n")));
  }
  const auto& built = embedded_page_files().script_digests;
  EXPECT_EQ(std::vector<std::string>(built.begin(), built.end()), expected);
  for (const std::string& script : scripts)
    EXPECT_TRUE(page_file(embedded_page_files(), "/" + script)) << script;
}

// Plain name order would put grid.js between the other two; here it has to come after notes.js.
TEST(PageBuildStep, DigestsAModuleBesideTheTwoScripts) {
  test::ScratchDir dir;
  const std::string module = "export const x = 1;\n";
  dir.write("notes.js", std::vector<std::uint8_t>{'1', ';'});
  dir.write("app.js", std::vector<std::uint8_t>{'2', ';'});
  dir.write("grid.js", std::vector<std::uint8_t>(module.begin(), module.end()));
  EXPECT_EQ(built_digests(dir.path()),
            (std::vector<std::string>{expected_digest("2;"), expected_digest("1;"),
                                      expected_digest(module)}));
}

// Keeps images out of the text searches below; the endings are matched in lower case only.
bool is_text_file(std::string_view key) {
  return key.ends_with(".html") || key.ends_with(".js") || key.ends_with(".css");
}

// The page's links are the maker's site, on the domain the program is built for: the page
// files in ui/ leave it to the build, which writes it in when it packs them.
TEST(PageFiles, NameNoSiteDomainButTheBuilds) {
  const std::string domain(site_domain());
  const fs::path source = SKEIN_PAGE_SOURCE;
  for (const auto& entry : fs::directory_iterator(source)) {
    if (!is_text_file(entry.path().filename().string())) continue;
    std::string text = text_of(read_bytes(entry.path()));
    EXPECT_EQ(text.find(domain), std::string::npos)
        << entry.path() << " names " << domain << " by hand";
  }
  // Every address the built page names, on its own or joined from the domain, opens.
  std::regex address(R"re((?:https://|mailto:)[^"'\s<>`)]+)re");
  std::size_t links = 0;
  bool named = false;
  for (const PageFileEntry& entry : embedded_page_files().entries) {
    if (!is_text_file(entry.key)) continue;
    std::string text = text_of(*page_file(embedded_page_files(), entry.key));
    // The placeholder has to be gone from every text file. One left in would also make a broken
    // link that the address pattern might not catch.
    EXPECT_EQ(text.find("@SKEIN_SITE_DOMAIN@"), std::string::npos) << entry.key;
    // One file naming the domain is enough, as not every script or style sheet has a link.
    named = named || text.find(domain) != std::string::npos;
    for (std::sregex_iterator it(text.begin(), text.end(), address), end; it != end; ++it) {
      std::string url = it->str();
      if (url == "https://" || url == "mailto:") continue;  // joined with the domain in a script
      test::TestApp app;
      // "null" is the answer of an address that was opened; a refused one gives an error text
      // instead, so a link the command doesn't accept fails here with its file and address.
      EXPECT_EQ(app.answer("open_site", nlohmann::json{{"url", url}}.dump()).text, "null")
          << entry.key << ": " << url;
      ++links;
    }
  }
  EXPECT_TRUE(named);
  EXPECT_GE(links, 4u);  // the about box's four links
}

}  // namespace
}  // namespace skein
