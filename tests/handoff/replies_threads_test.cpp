/*
 * Runs a listening handoff over real sockets and compares what comes back, byte for byte, with
 * replies built by the small helpers at the top. A Served opens one batch and keeps the code and
 * port parsed from the link that was opened; requests then go to that port. A batch changes as it
 * is asked, since its list and each file are given once, so the order of requests within a test is
 * part of what it checks. The activity log is the second witness, and the only one where the reply
 * itself may be lost.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "handoff/handoff_fixture.h"

namespace skein {
namespace {

using namespace test;

// Carries no Access-Control lines, unlike what reply() builds: a refused asker is not told that
// its origin may read anything. The length is that of the closing sentence, 21 bytes.
const std::string kRefused =
    "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: 21\r\n"
    "Cache-Control: no-store\r\nConnection: close\r\n\r\nOnly Corvane may ask.";

// Ends with its own line break, so the break that reply() puts after it forms the blank line
// closing the headers.
std::string cors(std::string_view origin) {
  return fmt::format(
      "Access-Control-Allow-Origin: {}\r\nVary: Origin\r\nAccess-Control-Allow-Private-Network: "
      "true\r\nAccess-Control-Allow-Methods: GET\r\n",
      origin);
}

// The length is counted from the body, so an empty body gives "Content-Length: 0" and a reply that
// stops at the blank line.
std::string reply(std::string_view status, std::string_view type, std::string_view body,
                  std::string_view origin = kWebApp) {
  return fmt::format(
      "HTTP/1.1 {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nCache-Control: "
      "no-store\r\nConnection: close\r\n{}\r\n{}",
      status, type, body.size(), cors(origin), body);
}

// Both are 404 and differ only in the body. This one answers a well-formed path whose code, index
// or turn is no good; kNotFound answers a path of no known shape.
const std::string kGone = reply("404 Not Found", "text/plain", "Gone: open the design again.");
const std::string kNotFound = reply("404 Not Found", "text/plain", "");

// The request line goes in unchecked, which lets a test send a bare "GET" or a lower-case method
// inside an otherwise complete head.
std::string head(std::string_view line, std::string_view origin = kWebApp) {
  return fmt::format("{}\r\nHost: 127.0.0.1\r\nOrigin: {}\r\nAccept: */*\r\n\r\n", line, origin);
}

using Files = std::vector<std::pair<std::string, std::string>>;

struct Served {
  HandoffApp app;
  Opened opened;

  // Takes the settings by value and moves only its own copy, so a test can build two of these from
  // one object.
  explicit Served(Files files, HandoffSettings settings = test_settings())
      : app(std::move(settings)) {
    std::vector<std::string> paths;
    for (auto& [name, contents] : files)
      paths.push_back(app.add(name, contents));
    auto r = open_in_corvane(app.app, paths, false);
    EXPECT_TRUE(r.ok());
    // The newest link is the one this batch produced. Batches opened later leave `opened` pointing
    // at the first.
    opened = parse_opened(app.desktop->opened().back());
  }
  std::string ask(std::string_view request) { return request_reply(opened.port, request); }
};

TEST(HandoffRepliesThreads, EveryReplyByteForByte) {
  Served s(Files{{"a.dst", "AAA"}, {"b.svg", "<svg/>"}, {"c.dst", "C"}});
  const std::string& code = s.opened.code;
  struct Step {
    std::string request, reply;
  };
  // The order matters, as each step meets what earlier ones left. "+1" takes b.svg, so "01" finds
  // it gone; the first list request succeeds and the next gets kGone. The odd indexes (-2, 2.0, an
  // empty one, one too large for an integer, and 3, one past the end) come while c.dst is still
  // untaken, and the last step gets c.dst to show that none of them used it up.
  const Step steps[] = {
      {"GET /batch/" + code + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", kRefused},
      {head("GET /batch/" + code + " HTTP/1.1", "https://app.corvane.example/"), kRefused},
      {head("GET /batch/" + code + " HTTP/1.1", "HTTPS://app.corvane.example"), kRefused},
      {head("GET /batch/" + code + " HTTP/1.1", "http://localhost:8080"), kRefused},
      {head("OPTIONS /anything HTTP/1.1", "https://one.hosting.example"),
       "HTTP/1.1 204 No Content\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n"
       "Cache-Control: no-store\r\nConnection: close\r\n"
       "Access-Control-Allow-Origin: https://one.hosting.example\r\nVary: Origin\r\n"
       "Access-Control-Allow-Private-Network: true\r\nAccess-Control-Allow-Methods: GET\r\n\r\n"},
      {head("POST /file/" + code + "/0 HTTP/1.1", "https://two.hosting.example"),
       reply("405 Method Not Allowed", "text/plain", "", "https://two.hosting.example")},
      {head("HEAD /file/" + code + "/0 HTTP/1.1"),
       reply("405 Method Not Allowed", "text/plain", "")},
      {head("get /file/" + code + "/0 HTTP/1.1"),
       reply("405 Method Not Allowed", "text/plain", "")},
      // Files may come before the list, in any order, each once.
      {head("GET /file/" + code + "/+1 HTTP/1.1"), reply("200 OK", "image/svg+xml", "<svg/>")},
      {head("GET /file/" + code + "/01 HTTP/1.1"), kGone},
      {head("GET /batch/" + code + " HTTP/1.1"),
       reply("200 OK", "application/json",
             "{\"files\":[{\"name\":\"a.dst\",\"type\":\"application/octet-stream\"},{\"name\":"
             "\"b.svg\",\"type\":\"image/svg+xml\"},{\"name\":\"c.dst\",\"type\":\"application/"
             "octet-stream\"}]}")},
      {head("GET /batch/" + code + " HTTP/1.1"), kGone},
      {head("GET ///file/" + code + "/0 HTTP/1.1"),
       reply("200 OK", "application/octet-stream", "AAA")},
      {head("GET /batch/" + code + "/ HTTP/1.1"), kNotFound},
      {head("GET /batch/" + code + "?x=1 HTTP/1.1"), kGone},
      {head("GET /file/" + code + "/-2 HTTP/1.1"), kGone},
      {head("GET /file/" + code + "/2.0 HTTP/1.1"), kGone},
      {head("GET /file/" + code + "/ HTTP/1.1"), kGone},
      {head("GET /file/" + code + "/99999999999999999999999 HTTP/1.1"), kGone},
      {head("GET /file/" + code + "/3 HTTP/1.1"), kGone},
      {head("GET /file/nope/2 HTTP/1.1"), kGone},
      {head("GET /files/" + code + "/2 HTTP/1.1"), kNotFound},
      {head("GET"), kNotFound},
      {head("GET /file/" + code + "/2 HTTP/1.1"), reply("200 OK", "application/octet-stream", "C")},
  };
  for (const Step& step : steps)
    EXPECT_EQ(s.ask(step.request), step.reply) << step.request;

  EXPECT_TRUE(s.app.logged("refused a request from no page: GET /batch/" + code + " HTTP/1.1"));
  EXPECT_TRUE(s.app.logged("refused a request from https://app.corvane.example/: GET /batch/" +
                           code + " HTTP/1.1"));
  EXPECT_TRUE(s.app.logged("https://app.corvane.example asked for a.dst, b.svg, c.dst"));
  EXPECT_TRUE(s.app.logged("passed b.svg (6 bytes) to https://app.corvane.example"));
  EXPECT_TRUE(s.app.logged("passed c.dst (1 bytes) to https://app.corvane.example"));
  std::size_t passed = 0, refused = 0;
  for (const ActivityEvent& e : s.app.events()) {
    // Three files were passed, one line each. The fixed cut works because "passed " is 7
    // characters and each name here is 5: "passed a.dst (3 bytes)" gives "a.dst".
    if (e.detail.starts_with("passed ")) {
      ++passed;
      EXPECT_EQ(e.user, "Passed " + e.detail.substr(7, 5) + " to Corvane");
    }
    // Only the first four steps count as refusals, for a missing or unaccepted origin. The 405 and
    // 404 replies leave no "refused " line, and a refusal has no text for the user.
    if (e.detail.starts_with("refused ")) {
      ++refused;
      EXPECT_FALSE(e.user);
    }
  }
  EXPECT_EQ(passed, 3u);
  EXPECT_EQ(refused, 4u);
  // With the list and all three files taken, nothing keeps the batch.
  EXPECT_EQ(s.app.batch_count(), 0u);
}

TEST(HandoffRepliesThreads, TheLastFileTakenEndsTheListAsWell) {
  Served s(Files{{"a.dst", "AAA"}});
  // A second batch keeps the listener running after the first has ended.
  ASSERT_TRUE(open_in_corvane(s.app.app, {s.app.add("b.dst", "BBB")}, false).ok());
  // Asks with the first batch's code on the port it was given, which the second batch keeps open.
  // The list was never fetched, yet it is gone with the last file.
  EXPECT_EQ(s.ask(head("GET /file/" + s.opened.code + "/0 HTTP/1.1")),
            reply("200 OK", "application/octet-stream", "AAA"));
  EXPECT_EQ(s.ask(head("GET /batch/" + s.opened.code + " HTTP/1.1")), kGone);
}

TEST(HandoffRepliesThreads, HeadsThatArriveInPiecesOrNotAtAll) {
  HandoffSettings settings = test_settings();
  // Long beside the pause below; the head that never ends waits for the whole of it.
  settings.head_deadline = 1000ms;
  Served s(Files{{"a.dst", "AAA"}}, settings);
  const std::string& code = s.opened.code;

  // The blank line split between two receives: read until it is whole.
  {
    int fd = connect_to(s.opened.port);
    std::string whole = head("GET /file/" + code + "/0 HTTP/1.1");
    // Holds back only the final "\n", so the first piece ends in "\r\n\r" and a reader that looks
    // at each receive separately would miss the end.
    send_text(fd, whole.substr(0, whole.size() - 1));
    std::this_thread::sleep_for(50ms);
    send_text(fd, whole.substr(whole.size() - 1));
    EXPECT_EQ(read_all(fd), reply("200 OK", "application/octet-stream", "AAA"));
    ::close(fd);
  }
  // Taking the only file ended the only batch, and the port is given up with it.
  ASSERT_TRUE(wait_until([&] { return !s.app.port(); }));

  Served t(Files{{"b.dst", "BBB"}}, settings);
  // The origin is an accepted one, so a refusal can only come from the missing blank line.
  std::string cut =
      "GET /file/" + t.opened.code + "/0 HTTP/1.1\r\nOrigin: " + std::string(kWebApp) + "\r\n";
  // A head that stops before its blank line, by the peer's end or by the deadline, is refused.
  {
    int fd = connect_to(t.opened.port);
    send_text(fd, cut);
    ::shutdown(fd, SHUT_WR);
    // Only the sending half was shut, so the server sees the end of input while the reply can
    // still be read.
    EXPECT_EQ(read_all(fd), kRefused);
    ::close(fd);
  }
  {
    int fd = connect_to(t.opened.port);
    send_text(fd, cut);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(read_all(fd), kRefused);
    // Shows that the server waited instead of refusing at once. The bound is below the 1000ms
    // deadline because the server's wait may have begun before `start` was taken.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 750ms);
    ::close(fd);
  }
  // What follows the blank line is a body, whatever it says.
  EXPECT_EQ(t.ask("POST /file/" + t.opened.code +
                  "/0 HTTP/1.1\r\nContent-Length: 40\r\n\r\nOrigin: " + std::string(kWebApp) +
                  "\r\n\r\n"),
            kRefused);
  // Three refusals later the file is still there: a refused request takes nothing.
  EXPECT_EQ(t.ask(head("GET /file/" + t.opened.code + "/0 HTTP/1.1")),
            reply("200 OK", "application/octet-stream", "BBB"));
}

TEST(HandoffRepliesThreads, AnOverlongHeadIsCutAfterTheReceivePastTheLimit) {
  Served s(Files{{"a.dst", "AAA"}});
  int fd = connect_to(s.opened.port);
  // 20,005 bytes without a single line break, so the server never sees the end of even the request
  // line.
  send_text(fd, "GET /" + std::string(20'000, 'a'));
  read_all(fd, 2s);  // the reply, or a reset for the bytes never read
  ::close(fd);
  std::optional<std::size_t> line;
  // The log is polled because the connection is handled apart from this thread and the reply
  // cannot be relied on to arrive.
  ASSERT_TRUE(wait_until([&] {
    for (const ActivityEvent& e : s.app.events())
      if (e.detail.starts_with("refused a request from no page: GET /a")) line = e.detail.size();
    return line.has_value();
  }));
  // What remains after the fixed prefix is the part of the request line the server had read when
  // it stopped.
  std::size_t read = *line - std::string_view("refused a request from no page: ").size();
  // Accepts 16,384 to 18,431 bytes, a range and not one number, because the cut falls after
  // whichever receive crosses the limit.
  EXPECT_GT(read, 16'383u);
  EXPECT_LE(read, 18'431u);
}

TEST(HandoffRepliesThreads, OfRequestsRacingForOneFileExactlyOneGetsIt) {
  // The second file keeps the batch and its port alive, so the losers get a proper kGone and not a
  // failed connection.
  Served s(Files{{"a.dst", "AAA"}, {"b.dst", "BBB"}});
  std::atomic<int> served{0}, gone{0};
  std::vector<std::thread> racers;
  for (int i = 0; i < 8; ++i)
    racers.emplace_back([&] {
      std::string r = s.ask(head("GET /file/" + s.opened.code + "/0 HTTP/1.1"));
      // A reply that is neither of the two raises no counter, so 1 and 7 together also show that
      // all eight racers got a whole, expected answer.
      if (r == reply("200 OK", "application/octet-stream", "AAA")) ++served;
      if (r == kGone) ++gone;
    });
  for (auto& r : racers)
    r.join();
  EXPECT_EQ(served.load(), 1);
  EXPECT_EQ(gone.load(), 7);
}

}  // namespace
}  // namespace skein
