/*
 * Drives the open_site, activity, version and is_developer_build commands through a TestApp and
 * checks two sides of each: the recorded answer, and what it left behind in the desktop's list of
 * opened addresses and the activity log. The site's domain comes from site_domain(), so the
 * expectations follow the domain the program is built for. Opened addresses and log events gather
 * for the life of one TestApp, so a test that expects exactly one makes a new app first.
 */
#include "backend/links.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "build_settings.h"
#include "kit/app.h"

namespace skein {
namespace {

using test::RecordingReply;
using test::TestApp;
using Kind = RecordingReply::Answer::Kind;

// dump() escapes quotes and control characters, so the command gets the address exactly as listed.
// It throws on bytes that aren't UTF-8, so a new case has to be valid UTF-8, as the multi-byte
// ones below are.
std::string url_args(std::string_view url) {
  return nlohmann::json{{"url", url}}.dump();
}

// The address goes to the desktop and into the log's detail unchanged; only the user text is
// shortened. A doubled "mailto:mailto:help@" still reads "help@" there, so each leading scheme is
// dropped, not just the first.
TEST(OpenSite, OpensTheMakersAddressesAndLogsEach) {
  const std::string d(site_domain());
  struct Case {
    std::string url;
    std::string shown;  // as the user text names it
  } cases[] = {
      {"https://" + d + "/", "https://" + d + "/"},
      {"https://" + d, "https://" + d},
      {"https://www." + d + "/about", "https://www." + d + "/about"},
      {"https://app." + d + "/?open=1#top", "https://app." + d + "/?open=1#top"},
      {"https://" + d + "/anything/at?all=1&%20", "https://" + d + "/anything/at?all=1&%20"},
      {"mailto:help@" + d, "help@" + d},
      {"mailto:mailto:help@" + d, "help@" + d},
  };
  for (const auto& c : cases) {
    // A new app for each case keeps the opened list and the log down to this case's single entry.
    TestApp app;
    auto answer = app.answer("open_site", url_args(c.url));
    EXPECT_EQ(answer.kind, Kind::Value) << c.url;
    // Success carries no value, which as JSON text is "null".
    EXPECT_EQ(answer.text, "null") << c.url;
    EXPECT_EQ(app.desktop->opened(), std::vector<std::string>{c.url});
    auto events = activity_snapshot(*app.shared().log);
    ASSERT_EQ(events.size(), 1u) << c.url;
    EXPECT_EQ(events[0].category, ActivityCategory::Network);
    EXPECT_EQ(events[0].level, ActivityLevel::Info);
    EXPECT_EQ(events[0].detail,
              fmt::format("opened {} (in the browser / email app, not this app)", c.url));
    EXPECT_EQ(events[0].user, fmt::format("Opened {} for you", c.shown));
  }
}

TEST(OpenSite, RefusesEveryOtherAddressWithoutALogLine) {
  const std::string d(site_domain());
  std::string upper = d;
  // Only ASCII letters change, 'a' (97) to 'A' (65); dots, digits and hyphens in the domain stay
  // as they are.
  for (char& ch : upper)
    ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
  const std::string urls[] = {
      "http://" + d + "/",
      "https://" + upper + "/",
      "HTTPS://" + d + "/",
      "https://evil" + d + "/",
      "https://shop." + d + "/",
      "https://" + d + ".example.invalid/",
      "https://" + d + ":8443/",
      "https://" + d + "@example.invalid/",
      "https://" + d + "?x",
      " https://" + d + "/",
      "https://",
      "",
      "mailto:help@" + d + "?subject=hello",
      "mailto:help@" + d + "&cc=help@" + d,
      "mailto:help@example.invalid",
      "mailto:help@" + d + ".example.invalid",
      "mailto:help@" + d + " ",
      // One address of the site only, and nothing a mail program would read as more.
      "mailto:a@elsewhere.example,b@" + d,
      "mailto:a@elsewhere.example;b@" + d,
      "mailto:a@elsewhere.example%2Cb@" + d,
      "mailto:a@elsewhere.example b@" + d,
      "mailto:@" + d,
      // Spaces and control characters in any address.
      "https://" + d + "/ anything at all",
      "https://" + d + "/\r\nX-Extra: 1",
      "https://" + d + "/\tx",
      "https://" + d + "/\x7f",
      "https://" + d + "/\xc2\x85",      // U+0085, a C1 control
      "https://" + d + "/\xc2\xa0",      // U+00A0, a no-break space
      "https://" + d + "/\xe2\x80\xa8",  // U+2028, a line separator
      "mailto:help\r\n@" + d,
      "mailto:help@" + upper,
      "help@" + d,
      "MAILTO:help@" + d,
      "file:///etc/passwd",
  };
  // One app serves the whole list, so the two checks after the loop cover every address at once.
  TestApp app;
  for (const auto& url : urls) {
    auto answer = app.answer("open_site", url_args(url));
    EXPECT_EQ(answer.kind, Kind::Error) << url;
    EXPECT_EQ(answer.text, fmt::format("Only {} links open from here.", d)) << url;
  }
  EXPECT_TRUE(app.desktop->opened().empty());
  EXPECT_EQ(activity_size(*app.shared().log), 0u);
}

// The attempt itself is what gets logged, so a failed opening still leaves its one event.
TEST(OpenSite, AnAddressThatCantBeOpenedIsStillLogged) {
  TestApp app;
  app.desktop->fail_opening("No application handles it (os error 2)");
  std::string url = fmt::format("https://{}/", site_domain());
  auto answer = app.answer("open_site", url_args(url));
  EXPECT_EQ(answer.kind, Kind::Error);
  EXPECT_EQ(answer.text, "Couldn't open it: No application handles it (os error 2)");
  EXPECT_EQ(activity_snapshot(*app.shared().log).size(), 1u);
}

TEST(Activity, AnswersTheEventsWithAUserTextOldestFirst) {
  TestApp app;
  ActivityLog& log = *app.shared().log;
  activity_push(log, ActivityCategory::Scan, ActivityLevel::Info, "started; data in /d",
                "3 designs from the last look");
  // Pushed without a user text, so it is missing from the answer: three events go in and two come
  // out. The next one passes an empty user text, which counts as having one.
  activity_push(log, ActivityCategory::Files, ActivityLevel::Warn, "skipped /d/x: \"odd\"");
  activity_push(log, ActivityCategory::Errors, ActivityLevel::Error, "/d/index.json: full", "");
  auto answer = app.answer("activity", R"({"developer":true})");
  ASSERT_EQ(answer.kind, Kind::Value);
  // The order of the fields can only be checked on the raw text, because nlohmann::json sorts an
  // object's keys when it parses.
  EXPECT_TRUE(answer.text.ends_with(
      R"(,"category":"errors","level":"error","detail":"/d/index.json: full","user":""}])"));
  auto events = nlohmann::json::parse(answer.text);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["category"], "scan");
  EXPECT_EQ(events[0]["level"], "info");
  EXPECT_EQ(events[0]["detail"], "started; data in /d");
  EXPECT_EQ(events[0]["user"], "3 designs from the last look");
  EXPECT_TRUE(events[0]["time"].is_number());
  // Read as seconds, this floor is more than fifty years, so a time counted from the program's
  // start would fail.
  EXPECT_GT(events[0]["time"].get<double>(), 1.7e9);
  EXPECT_TRUE(answer.text.starts_with(R"([{"time":)"));
}

TEST(VersionAndBuild, AnswerTheSameOnEveryCall) {
  TestApp app;
  for (int i = 0; i < 2; ++i) {
    // The version is answered as a JSON string, hence the quotes; the developer flag is a bare
    // JSON boolean.
    EXPECT_EQ(app.answer("version").text, fmt::format("\"{}\"", build_version));
    EXPECT_EQ(app.answer("is_developer_build").text, build_developer ? "true" : "false");
  }
}

}  // namespace
}  // namespace skein
