#include <gtest/gtest.h>

#include <fcntl.h>

#include <fmt/format.h>

#include "handoff/handoff_fixture.h"
#include "scan/inspect.h"

namespace skein {
namespace {

using namespace test;

std::string request(std::string_view line) {
  return fmt::format("{} HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: {}\r\n\r\n", line, kWebApp);
}

const std::string kPreflight =
    "HTTP/1.1 204 No Content\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n"
    "Cache-Control: no-store\r\nConnection: close\r\n"
    "Access-Control-Allow-Origin: https://app.corvane.example\r\nVary: Origin\r\n"
    "Access-Control-Allow-Private-Network: true\r\nAccess-Control-Allow-Methods: GET\r\n\r\n";

// Opens `count` connections at once, sends each a preflight, and sorts what came back: a whole
// reply, or a close without one. Anything else (a reply cut short) is counted apart.
struct Burst {
  int answered = 0, closed = 0, other = 0;
};

Burst burst(std::uint16_t port, int count) {
  std::vector<int> fds;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < count; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    fds.push_back(fd);
  }
  Burst b;
  std::string preflight = request("OPTIONS /batch/x");
  for (int fd : fds) {
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, 5000);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    send_text(fd, preflight);
  }
  for (int fd : fds) {
    std::string got = read_all(fd, 5s);
    if (got == kPreflight)
      ++b.answered;
    else if (got.empty())
      ++b.closed;
    else
      ++b.other;
    ::close(fd);
  }
  return b;
}

TEST(HandoffHostileThreads, AGoodClientIsServedWhileHostileOnesComeAndGo) {
  HandoffSettings settings = test_settings();
  settings.head_deadline = 1500ms;
  settings.write_stall = 1000ms;
  HandoffApp t(settings);
  std::string big = std::string(kArtworkCap, 'x');
  std::string vanish = t.add("vanish.svg", big, FoundKind::Artwork, "svg");
  std::string stall = t.add("stall.svg", big, FoundKind::Artwork, "svg");
  std::string a = t.add("a.dst", "AAA");
  std::string b = t.add("b.dst", "BBB");
  big.clear();
  // Runtimes that start a helper thread at the first thread (the thread sanitizer's) do so now.
  std::thread([] {}).join();
  int descriptors = open_descriptors();
  int threads = running_threads();

  ASSERT_TRUE(open_in_corvane(t.app, {vanish, stall}, false).ok());
  ASSERT_TRUE(open_in_corvane(t.app, {a, b}, false).ok());
  Opened bulky = parse_opened(t.desktop->opened().at(0));
  Opened good = parse_opened(t.desktop->opened().at(1));
  std::uint16_t port = good.port;
  auto started = std::chrono::steady_clock::now();

  std::vector<std::thread> hostile;
  std::atomic<int> slow_done{0};
  // One byte a second, far too slowly for the head's deadline: a head would take a minute.
  for (int i = 0; i < 6; ++i)
    hostile.emplace_back([&] {
      int fd = connect_to(port);
      std::string r = request("GET /batch/" + good.code);
      for (char c : r) {
        if (!send_text(fd, std::string_view(&c, 1))) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) != 0) break;
      }
      read_all(fd, 3s);
      ::close(fd);
      ++slow_done;
    });
  // Connected and silent.
  hostile.emplace_back([&] {
    int fd = connect_to(port);
    read_all(fd, 3s);
    ::close(fd);
  });
  // Heads of several megabytes.
  for (int i = 0; i < 3; ++i)
    hostile.emplace_back([&] {
      int fd = connect_to(port);
      send_text(fd, "GET /" + std::string(4 << 20, 'h'));
      read_all(fd, 3s);
      ::close(fd);
    });
  // Takes a little of its reply and vanishes.
  std::atomic<std::size_t> vanished_after{0};
  hostile.emplace_back([&] {
    int fd = connect_to(port);
    send_text(fd, request("GET /file/" + bulky.code + "/0"));
    char buffer[65536];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    vanished_after = n > 0 ? static_cast<std::size_t>(n) : 0;
    ::close(fd);
  });
  // Asks for a large reply, then takes none of it and stays connected.
  int stalled = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  {
    int small = 4096;
    ::setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(stalled, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    send_text(stalled, request("GET /file/" + bulky.code + "/1"));
  }

  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(body_of(request_reply(port, request("GET /batch/" + good.code))),
            "{\"files\":[{\"name\":\"a.dst\",\"type\":\"application/octet-stream\"},{\"name\":"
            "\"b.dst\",\"type\":\"application/octet-stream\"}]}");
  EXPECT_EQ(body_of(request_reply(port, request("GET /file/" + good.code + "/0"))), "AAA");
  EXPECT_LT(slow_done.load(), 6) << "the slow clients should still be running";

  // 200 at once: at most the cap are served together, the rest closed without a word.
  Burst flood = burst(port, 200);
  EXPECT_EQ(flood.other, 0);
  EXPECT_GE(flood.answered, 1);
  EXPECT_EQ(flood.answered + flood.closed, 200);

  for (auto& h : hostile)
    h.join();
  EXPECT_GT(vanished_after.load(), 0u);
  // The stalled reader is given up on while it still holds its end open.
  EXPECT_TRUE(wait_until([&] { return t.handoff().connections.load() == 0; }, 10s));
  ::close(stalled);
  // The deadlines, not the clients, ended the storm.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);

  // Service goes on after the storm, and the last file ends everything.
  EXPECT_EQ(body_of(request_reply(port, request("GET /file/" + good.code + "/1"))), "BBB");
  EXPECT_TRUE(wait_until([&] { return !t.port(); }, 10s));
  EXPECT_TRUE(wait_until([&] { return t.handoff().threads.load() == 0; }, 10s));
  EXPECT_TRUE(wait_until([&] { return running_threads() == threads; }, 10s))
      << running_threads() << " threads, " << threads << " before";
  EXPECT_EQ(open_descriptors(), descriptors);
  EXPECT_TRUE(t.logged(fmt::format("hand-off server on port {} stopped: nothing waiting", port)));
}

TEST(HandoffHostileThreads, ConnectionsThatNeverFinishAHeadGiveWayToRealRequests) {
  HandoffApp t;
  std::string a = t.add("a.dst", "AAA");
  ASSERT_TRUE(open_in_corvane(t.app, {a}, false).ok());
  Opened good = parse_opened(t.desktop->opened().at(0));
  const std::uint16_t port = good.port;

  // More connections than there are slots, each with half a head, each opened again as soon
  // as the server closes it. Every connection opened again shuts the oldest half head down, so
  // the flood goes round the slots at the pace it comes back. A request whose whole head has come
  // never gives way, but one can in the moment between its connect and its send, or between its
  // thread taking its head and saying so. The flood comes back no faster than one connection in
  // 10 ms, so going round the 32 slots within such a moment takes it 320 ms: at 1 ms, 33 of 1,600
  // runs on a busy machine lost a request, and 8 once a whole head was kept.
  constexpr int kFlood = 40;
  constexpr auto kFloodPace = 10ms;
  std::atomic<bool> stop{false};
  std::atomic<int> reopened{0};
  std::thread flood([&] {
    const std::string half = "GET /batch/" + good.code + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    auto open_one = [&] {
      int fd = connect_to(port);
      if (fd >= 0) send_text(fd, half);
      return fd;
    };
    std::vector<int> fds;
    for (int i = 0; i < kFlood; ++i)
      fds.push_back(open_one());
    while (!stop.load()) {
      for (int& fd : fds) {
        pollfd p{fd, POLLIN, 0};
        if (fd >= 0 && ::poll(&p, 1, 0) == 0) continue;
        if (fd >= 0) ::close(fd);
        fd = open_one();
        ++reopened;
        std::this_thread::sleep_for(kFloodPace);
      }
      std::this_thread::sleep_for(1ms);
    }
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  });
  EXPECT_TRUE(wait_until(
      [&] { return t.handoff().connections.load() == t.handoff().settings.max_connections; }));

  constexpr int kRequests = 20;
  int refused = 0;
  for (int i = 0; i < kRequests; ++i)
    if (request_reply(port, request("OPTIONS /batch/" + good.code)) != kPreflight) ++refused;
  std::string listed = body_of(request_reply(port, request("GET /batch/" + good.code)));
  std::string fetched = body_of(request_reply(port, request("GET /file/" + good.code + "/0")));
  EXPECT_LE(t.handoff().connections.load(), t.handoff().settings.max_connections);
  // The connections closed to make room were neither answered nor logged, as one beyond the
  // slots never is.
  for (const ActivityEvent& e : t.events())
    EXPECT_EQ(e.detail.find("refused a request"), std::string::npos) << e.detail;
  stop = true;
  flood.join();

  EXPECT_EQ(refused, 0) << "of " << kRequests << " requests made during the flood";
  EXPECT_EQ(listed, "{\"files\":[{\"name\":\"a.dst\",\"type\":\"application/octet-stream\"}]}");
  EXPECT_EQ(fetched, "AAA");
  // Room was made by closing the flood's connections, which came back.
  EXPECT_GT(reopened.load(), 0);
}

}  // namespace
}  // namespace skein
