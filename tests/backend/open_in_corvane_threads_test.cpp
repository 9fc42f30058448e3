/*
 * Runs open_in_corvane against a real listener on the loopback address: a file is added to a
 * HandoffApp, handed over, and fetched back over HTTP with the port and code taken from the
 * address the desktop was asked to open. A batch lasts until its last file is taken or its age
 * runs out, and the listener lasts until no batch is left. That ending happens on the listener's
 * own thread, so the tests poll for it with wait_until and take the hand-off lock before they
 * touch its state. The failure tests check what stays behind: port, batches, descriptors and log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "handoff/handoff_fixture.h"
#include "scan/inspect.h"

namespace skein {
namespace {

using namespace test;
namespace fs = std::filesystem;

// "https://app.corvane.example/?open={port}-{32 lower-case hexadecimal digits}"
bool is_open_address(std::string_view a) {
  constexpr std::string_view head = "https://app.corvane.example/?open=";
  if (!a.starts_with(head)) return false;
  a.remove_prefix(head.size());
  const std::size_t dash = a.find('-');
  // An empty port has to be refused here, because all_of is true for an empty range and would let
  // "?open=-{code}" through.
  if (dash == 0 || dash == std::string_view::npos) return false;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto hex = [&](char c) { return digit(c) || (c >= 'a' && c <= 'f'); };
  const std::string_view port = a.substr(0, dash), code = a.substr(dash + 1);
  // The code runs to the end of the address, so one with "&add=1" after it fails: 32 digits and 6
  // more characters make 38.
  return std::all_of(port.begin(), port.end(), digit) && code.size() == 32 &&
         std::all_of(code.begin(), code.end(), hex);
}

TEST(OpenInCorvaneThreads, HandsOverOneDesignAndTheListenerEndsWithTheBatch) {
  HandoffApp t;
  std::string rose = t.add("rose.dst", "ROSE");
  // Counted before the listener exists, so the same count at the end shows that its socket and the
  // connections to it were closed.
  int descriptors = open_descriptors();

  auto shown = open_in_corvane(t.app, {rose}, false);
  ASSERT_TRUE(shown.ok()) << shown.error();
  EXPECT_EQ(*shown, kWebApp);
  ASSERT_EQ(t.desktop->opened().size(), 1u);
  std::string address = t.desktop->opened()[0];
  EXPECT_TRUE(is_open_address(address)) << address;
  Opened o = parse_opened(address);
  EXPECT_EQ(t.port(), o.port);

  auto listening =
      fmt::format("hand-off server listening on 127.0.0.1:{} (this computer only)", o.port);
  auto opening = fmt::format(
      "opening https://app.corvane.example for rose.dst (port {}, code held 5 min)", o.port);
  std::vector<ActivityEvent> events = t.events();
  // Starting the listener logs the first event and opening the address the second, so the order
  // shows that the listener is up before the browser is sent to it.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].detail, listening);
  EXPECT_EQ(events[0].category, ActivityCategory::Network);
  EXPECT_EQ(events[0].user, "Ready to pass designs to Corvane (on this computer only)");
  EXPECT_EQ(events[1].detail, opening);
  EXPECT_EQ(events[1].category, ActivityCategory::Network);
  EXPECT_EQ(events[1].level, ActivityLevel::Info);
  EXPECT_EQ(events[1].user, "Opening rose.dst in Corvane (https://app.corvane.example)");

  EXPECT_EQ(body_of(get(o.port, "/batch/" + o.code)),
            "{\"files\":[{\"name\":\"rose.dst\",\"type\":\"application/octet-stream\"}]}");
  // Files are fetched by their place in the batch, counted from 0 in the order they were passed.
  EXPECT_EQ(body_of(get(o.port, "/file/" + o.code + "/0")), "ROSE");

  // The last file taken ends the batch, and with it the listener within a turn.
  ASSERT_TRUE(wait_until([&] { return !t.port(); }));
  // A cleared port alone doesn't prove that the thread has finished, so its count is awaited too
  // before the log and the descriptors are looked at.
  ASSERT_TRUE(wait_until([&] { return t.handoff().threads.load() == 0; }));
  EXPECT_TRUE(t.logged(fmt::format("hand-off server on port {} stopped: nothing waiting", o.port)));
  EXPECT_EQ(t.events().back().user, "Stopped listening: nothing left to pass to Corvane");
  EXPECT_EQ(open_descriptors(), descriptors);
}

// Both hand-offs are made before anything is fetched, so the second finds the listener of the
// first still running and gets a code of its own on the same port.
TEST(OpenInCorvaneThreads, TwoHandOffsShareTheListenerAndKeepTheirOwnCodes) {
  HandoffApp t;
  std::string rose = t.add("rose.dst", "ROSE");
  std::string leaf = t.add("leaf.SVG", "<svg/>", FoundKind::Artwork, "svg");
  std::string empty = t.add("empty.dst", "");

  // A path given twice is passed twice: rose.dst becomes files 0 and 2 of the batch. The last
  // argument is what puts "&add=1" on the address.
  ASSERT_TRUE(open_in_corvane(t.app, {rose, leaf, rose}, true).ok());
  ASSERT_TRUE(open_in_corvane(t.app, {empty}, false).ok());
  auto opened = t.desktop->opened();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_TRUE(opened[0].ends_with("&add=1"));
  Opened first = parse_opened(opened[0]);
  Opened second = parse_opened(opened[1]);
  // Handed over with false, so nothing follows the code.
  EXPECT_TRUE(opened[1].ends_with(second.code));
  EXPECT_EQ(first.port, second.port);
  EXPECT_NE(first.code, second.code);
  EXPECT_TRUE(t.logged(fmt::format(
      "opening https://app.corvane.example for rose.dst, leaf.SVG, rose.dst (port {}, code held "
      "5 min)",
      first.port)));
  // Event 0 is the listener's start. With several designs the user text gives their number, while
  // the detail names each one.
  EXPECT_EQ(t.events()[1].user, "Opening 3 designs in Corvane (https://app.corvane.example)");

  EXPECT_EQ(body_of(get(first.port, "/batch/" + first.code)),
            "{\"files\":[{\"name\":\"rose.dst\",\"type\":\"application/octet-stream\"},{\"name\":"
            "\"leaf.SVG\",\"type\":\"image/svg+xml\"},{\"name\":\"rose.dst\",\"type\":"
            "\"application/octet-stream\"}]}");
  // Fetched last to first: the batch ends when none of its files is left to take, not when the
  // highest number is asked for.
  EXPECT_EQ(body_of(get(first.port, "/file/" + first.code + "/2")), "ROSE");
  EXPECT_EQ(body_of(get(first.port, "/file/" + first.code + "/1")), "<svg/>");
  EXPECT_EQ(body_of(get(first.port, "/file/" + first.code + "/0")), "ROSE");
  // The zero-byte file keeps its batch, and so the listener, waiting.
  ASSERT_TRUE(wait_until([&] { return t.batch_count() == 1; }));
  // There is no event to wait for when something should not happen, so this gives the listener
  // time to stop wrongly before the port is looked at.
  std::this_thread::sleep_for(250ms);
  EXPECT_EQ(t.port(), first.port);
  std::string reply = get(second.port, "/file/" + second.code + "/0");
  // An empty body alone could also come from a failed request, so the status line has to show that
  // the zero-byte file was really served.
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK\r\n")) << reply;
  EXPECT_EQ(body_of(reply), "");
  ASSERT_TRUE(wait_until([&] { return !t.port(); }));

  // The next hand-off starts a listener of its own.
  std::string again = t.add("again.dst", "AGAIN");
  ASSERT_TRUE(open_in_corvane(t.app, {again}, false).ok());
  EXPECT_TRUE(t.port().has_value());
}

// Neither failure gets as far as starting a listener, which is why the port, the batches and the
// opened addresses can all be checked once at the end.
TEST(OpenInCorvaneThreads, FailuresAndTheStateTheyLeave) {
  HandoffApp t;
  std::string rose = t.add("rose.dst", "ROSE");
  std::string alphabet = t.files.path() / "abc.zip";
  {
    // This record exists but is an alphabet, and "/nowhere/x.dst" has no record at all. Neither
    // counts as a design to pass, so the hand-off is left with nothing.
    Found a = new_found(alphabet, FoundKind::Alphabet, "zip", 1, 0);
    a.alphabet = Alphabet{};
    test::add_record(t.shared(), a);
  }

  auto nothing = open_in_corvane(t.app, {alphabet, "/nowhere/x.dst"}, false);
  ASSERT_FALSE(nothing.ok());
  EXPECT_EQ(nothing.error(), "Nothing to open: pick a design first.");

  // The record from t.add stays when the file goes, so the failure comes from reading the file and
  // not from looking up the path.
  std::filesystem::remove(rose);
  auto unreadable = open_in_corvane(t.app, {rose}, false);
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error(), "Couldn't read rose.dst: No such file or directory (os error 2)");
  ASSERT_FALSE(t.events().empty());
  ActivityEvent e = t.events().back();
  EXPECT_EQ(e.category, ActivityCategory::Errors);
  EXPECT_EQ(e.level, ActivityLevel::Error);
  // The detail has the full path, while the user text and the returned error name only the file.
  EXPECT_EQ(e.detail, rose + ": No such file or directory (os error 2)");
  EXPECT_EQ(e.user, "Couldn't read rose.dst");
  EXPECT_FALSE(t.port());
  EXPECT_EQ(t.batch_count(), 0u);
  EXPECT_TRUE(t.desktop->opened().empty());
}

TEST(OpenInCorvaneThreads, AFileSwappedSinceTheScanIsRefusedAsOneThatIsGone) {
  // What was put where rose.dst was after the scan looked at its four bytes.
  struct Case {
    const char* what;
    std::function<void(const fs::path& rose, const fs::path& elsewhere)> swap;
  } cases[] = {
      {"a link to a private file of the same size",
       [](const fs::path& rose, const fs::path& elsewhere) {
         // create_symlink fails when the path is already taken, so the real file has to go first.
         fs::remove(rose);
         fs::create_symlink(elsewhere, rose);
       }},
      {"a link to a file of another size",
       [](const fs::path& rose, const fs::path&) {
         fs::rename(rose, rose.parent_path() / "old.dst");
         fs::create_symlink(rose.parent_path() / "old.dst", rose);
       }},
      {"a file of another size",
       [](const fs::path& rose, const fs::path&) { std::ofstream(rose) << "ROSE AND MORE"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a new app, whose record of rose.dst was made from the untouched four bytes.
    HandoffApp t;
    std::string rose = t.add("rose.dst", "ROSE");
    ScratchDir other;
    const fs::path secret = other.path() / "secret";
    // "KEYS" is four bytes long, like "ROSE", so the size can't give the link away and the refusal
    // has to come from its being a link. The temporary stream closes at the end of the statement,
    // so the bytes are written before the swap.
    std::ofstream(secret) << "KEYS";
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
    c.swap(rose, secret);

    auto refused = open_in_corvane(t.app, {rose}, false);
    ASSERT_FALSE(refused.ok());
    // The same words as for a missing file, so the answer doesn't tell that something else now
    // stands at the path.
    EXPECT_EQ(refused.error(), "Couldn't read rose.dst: No such file or directory (os error 2)");
    ActivityEvent e = t.events().back();
    EXPECT_EQ(e.category, ActivityCategory::Errors);
    EXPECT_EQ(e.detail, rose + ": No such file or directory (os error 2)");
    EXPECT_EQ(e.user, "Couldn't read rose.dst");
    EXPECT_EQ(t.batch_count(), 0u);
    EXPECT_TRUE(t.desktop->opened().empty());
  }

  // The same size is the file the scan found, whatever it now holds.
  HandoffApp t;
  std::string rose = t.add("rose.dst", "ROSE");
  // Four bytes again, so the hand-off goes through: the size is compared with the record, the
  // content is not.
  std::ofstream(rose) << "ROSA";
  ASSERT_TRUE(open_in_corvane(t.app, {rose}, false).ok());
}

TEST(OpenInCorvaneThreads, NoRandomNumbersNoHandOff) {
  HandoffSettings s = test_settings();
  // The source fails with error code 5, which has to come out in the message as "OS Error: 5". The
  // settings are changed before HandoffApp is built from them.
  s.random = [](std::span<std::uint8_t>) -> Result<void, int> { return fail(5); };
  HandoffApp t(s);
  std::string rose = t.add("rose.dst", "ROSE");
  auto r = open_in_corvane(t.app, {rose}, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "no random numbers: OS Error: 5");
  EXPECT_FALSE(t.port());
  EXPECT_EQ(t.batch_count(), 0u);
}

// The start of the thread is the step that fails, so whatever was set up before it has to be
// undone: socket, port and batch.
TEST(OpenInCorvaneThreads, AListenerThatCantStartLeavesNoPortNorSocket) {
  HandoffApp t;
  std::string rose = t.add("rose.dst", "ROSE");
  t.app.start_thread = [](std::function<void()>) {
    // The same error std::thread throws when the system can't give it another thread.
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  int descriptors = open_descriptors();
  auto r = open_in_corvane(t.app, {rose}, false);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("couldn't start the hand-off server: ")) << r.error();
  EXPECT_FALSE(t.port());
  EXPECT_EQ(t.batch_count(), 0u);
  EXPECT_EQ(open_descriptors(), descriptors);
  EXPECT_TRUE(t.desktop->opened().empty());

  // With the real start function back, the same app hands over, so the failed start left nothing
  // that blocks the next one.
  t.app.start_thread = start_detached_thread;
  EXPECT_TRUE(open_in_corvane(t.app, {rose}, false).ok());
}

// The caller gets an error, yet the batch and the listener stay, so the address can still be used.
// The desktop records an address even when opening it fails, which is how the test learns the port
// and code.
TEST(OpenInCorvaneThreads, ABrowserThatWontOpenLeavesTheBatchToFetch) {
  HandoffApp t;
  std::string rose = t.add("rose.dst", "ROSE");
  t.desktop->fail_opening("no handler for https");
  auto r = open_in_corvane(t.app, {rose}, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Couldn't open the browser: no handler for https");
  Opened o = parse_opened(t.desktop->opened().at(0));
  EXPECT_EQ(body_of(get(o.port, "/file/" + o.code + "/0")), "ROSE");
}

TEST(OpenInCorvaneThreads, MemoryHeldByBatchesIsBounded) {
  HandoffSettings s = test_settings();
  // The bound is on bytes held by all batches together: 6 are held, 5 more would make 11 and are
  // refused, 4 more make exactly 10 and go.
  s.held_cap = 10;
  HandoffApp t(s);
  std::string six = t.add("six.dst", "666666");
  std::string five = t.add("five.dst", "55555");
  std::string four = t.add("four.dst", "4444");

  ASSERT_TRUE(open_in_corvane(t.app, {six}, false).ok());
  auto over = open_in_corvane(t.app, {five}, false);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(),
            "Too much is waiting for Corvane: let it take the designs passed already, or pass "
            "fewer at once.");
  EXPECT_EQ(t.events().back().category, ActivityCategory::Errors);
  EXPECT_EQ(t.events().back().user, "Couldn't pass the designs: too much is waiting for Corvane");
  // The refused hand-off adds nothing, and the batch already waiting is kept.
  EXPECT_EQ(t.batch_count(), 1u);
  // Exactly at the bound still goes.
  ASSERT_TRUE(open_in_corvane(t.app, {four}, false).ok());
  EXPECT_EQ(t.batch_count(), 2u);
}

TEST(OpenInCorvaneThreads, AFilePastItsKindsCapIsNotPassed) {
  HandoffApp t;
  // One byte past the cap; at-cap.dst below has exactly kDesignCap bytes.
  std::string big = t.add("big.dst", std::string(kDesignCap + 1, 'x'));
  std::string at_cap = t.add("at-cap.dst", std::string(kDesignCap, 'x'));
  // The file within its cap comes first, so the refusal of the second shows that one file too
  // large stops the whole hand-off and no part of it is kept.
  auto large = open_in_corvane(t.app, {at_cap, big}, false);
  ASSERT_FALSE(large.ok());
  EXPECT_EQ(large.error(), "Couldn't pass big.dst: it is larger than 8 MiB");
  EXPECT_EQ(t.events().back().category, ActivityCategory::Errors);
  EXPECT_EQ(t.events().back().user, "Couldn't pass big.dst: it is too large");
  EXPECT_EQ(t.batch_count(), 0u);
  EXPECT_TRUE(open_in_corvane(t.app, {at_cap}, false).ok());
}

TEST(OpenInCorvaneThreads, DeveloperBuildsPreferTheWebAppOnThisComputer) {
  // Something listening where the developer's web app would be.
  auto dev = listen_loopback(4);
  ASSERT_TRUE(dev.ok());
  std::uint16_t dev_port = local_port(*dev).value();

  // The socket listens during both rounds, so the developer flag is the only thing that differs
  // between them.
  for (bool developer : {true, false}) {
    HandoffSettings s = test_settings();
    s.developer = developer;
    s.developer_port = dev_port;
    HandoffApp t(s);
    std::string rose = t.add("rose.dst", "ROSE");
    auto shown = open_in_corvane(t.app, {rose}, true);
    ASSERT_TRUE(shown.ok());
    std::string address = t.desktop->opened().at(0);
    Opened o = parse_opened(address);
    // The desktop gets "localhost" here and not 127.0.0.1. The comparisons below are on text, so
    // the two can't be exchanged.
    std::string dev_origin = fmt::format("http://localhost:{}", dev_port);
    if (developer) {
      EXPECT_EQ(*shown, dev_origin);
      EXPECT_EQ(address, fmt::format("{}/?open={}-{}&add=1", dev_origin, o.port, o.code));
      // The third argument is the origin the request claims to come from. The developer's origin
      // is answered only when the flag is set; otherwise the listener replies 403, even with the
      // right code.
      EXPECT_TRUE(get(o.port, "/batch/" + o.code, dev_origin).starts_with("HTTP/1.1 200"));
    } else {
      EXPECT_EQ(*shown, kWebApp);
      EXPECT_TRUE(get(o.port, "/batch/" + o.code, dev_origin).starts_with("HTTP/1.1 403"));
    }
  }
}

TEST(OpenInCorvaneThreads, ABatchNeverFetchedEndsAtItsAge) {
  HandoffApp t;
  std::string rose = t.add("rose.dst", "ROSE");
  ASSERT_TRUE(open_in_corvane(t.app, {rose}, false).ok());
  Opened o = parse_opened(t.desktop->opened().at(0));
  {
    // The listener's thread works on the same state, so the lock is needed for every change to it,
    // and it is let go before the sleep so that the listener can take its turns.
    std::lock_guard hold(t.handoff().lock);
    // Moving the creation time back stands in for waiting: the batch is now kBatchLife less five
    // seconds old.
    t.handoff().state.batches.at(o.code).created -= kBatchLife - 5s;
  }
  // A few of the listener's turns, well within the five seconds the batch has left.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(t.port(), o.port);
  {
    std::lock_guard hold(t.handoff().lock);
    // The last five seconds go, so the age is now at least kBatchLife and the listener's next look
    // ends the batch, though no file was taken.
    t.handoff().state.batches.at(o.code).created -= 5s;
  }
  EXPECT_TRUE(wait_until([&] { return !t.port(); }));
  EXPECT_EQ(t.batch_count(), 0u);
}

}  // namespace
}  // namespace skein
