/*
 * Runs the hand-off inside the test process and talks to it over real loopback sockets. A test
 * adds files to HandoffApp, has the hand-off open them, takes the port and code out of the
 * recorded address with parse_opened, and then sends requests with get or request_reply. The
 * server's threads share the hand-off state with the test, so the helpers here touch it under
 * handoff().lock. Wait with wait_until for what those threads do, since it happens at no fixed
 * time.
 */
#pragma once
// An application with designs to hand over, the kit's desktop that records what it is asked
// to open, and a plain loopback client to talk to the hand-off server.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backend/commands.h"
#include "common/owned.h"
#include "kit/app.h"
#include "kit/files.h"

namespace skein::test {

using namespace std::chrono_literals;

// Allowed by test_settings and sent by get unless a test names another origin.
inline constexpr std::string_view kWebApp = "https://app.corvane.example";

// Starts from the build's own settings, so deadlines and limits stay the real ones; only the
// origins are replaced and the local ones left out.
inline HandoffSettings test_settings() {
  HandoffSettings s = build_handoff_settings();
  s.web_app_origin = std::string(kWebApp);
  s.hosting_origins = {"https://one.hosting.example", "https://two.hosting.example"};
  s.developer = false;
  return s;
}

// done is asked before the time is looked at, so a condition that already holds passes even with a
// limit of zero.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The count includes the entries . and .. and the descriptor that reads the folder. Compare it
// only with another call's result, not with a fixed number.
inline int open_descriptors() {
  int count = 0;
  if (Owned<DIR, ::closedir> dir{::opendir("/proc/self/fd")})
    while (::readdir(dir.get()))
      ++count;
  return count;
}

// Counts . and .. as well, so this too is only good for comparing before and after.
inline int running_threads() {
  int count = 0;
  if (Owned<DIR, ::closedir> dir{::opendir("/proc/self/task")})
    while (::readdir(dir.get()))
      ++count;
  return count;
}

struct HandoffApp {
  ScratchDir files;
  // Declared before app, whose initializer uses it.
  std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
  AppHandle app = make_app_handle(std::make_shared<Shared>(), {}, desktop);

  explicit HandoffApp(HandoffSettings settings = test_settings()) {
    Shared* shared = app.shared.get();
    // The log has to exist before make_network_log is given it two lines down.
    shared->log = std::make_shared<ActivityLog>();
    shared->handoff = std::make_shared<Handoff>(std::move(settings));
    shared->network_log = make_network_log(shared->log);
  }

  // Lets the listener stop and every connection end, so no test leaves a thread behind.
  ~HandoffApp() {
    {
      // The lock is held only while the batches are cleared. Holding it through the wait below
      // would block server threads that need it to finish.
      std::lock_guard hold(handoff().lock);
      handoff().state.batches.clear();
    }
    EXPECT_TRUE(wait_until([&] { return handoff().threads.load() == 0; }, 20s));
  }

  Shared& shared() { return *app.shared; }
  Handoff& handoff() { return *app.shared->handoff; }

  // A file in the scratch folder with an index record of the kind given.
  std::string add(std::string_view name, std::string_view contents,
                  FoundKind kind = FoundKind::Design, std::string format = "dst") {
    auto path = files.write(
        name, std::span(reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size()));
    Found f = new_found(path, kind, std::move(format), contents.size(), 0);
    if (kind == FoundKind::Design) f.summary = Summary{};
    if (kind == FoundKind::Artwork) f.art = Art{};
    // The file is on disk and its record in the index, with the summary or art of a file that was
    // read, so the returned path can be handed over at once.
    add_record(shared(), f);
    return path.string();
  }

  // Empty when no port is being listened on, which is how tests see that the server has stopped.
  std::optional<std::uint16_t> port() {
    std::lock_guard hold(handoff().lock);
    return handoff().state.port;
  }
  std::size_t batch_count() {
    std::lock_guard hold(handoff().lock);
    return handoff().state.batches.size();
  }
  std::vector<ActivityEvent> events() { return activity_events(*shared().log); }
  // The whole detail must be equal; a part of it doesn't match.
  bool logged(std::string_view detail) {
    for (const ActivityEvent& e : events())
      if (e.detail == detail) return true;
    return false;
  }
};

// The port and code of an address the hand-off opened.
struct Opened {
  // Stays 0, with an empty code, when the address has no ?open= part.
  std::uint16_t port = 0;
  std::string code;
};

inline Opened parse_opened(std::string_view address) {
  Opened o;
  std::size_t at = address.find("?open=");
  if (at == std::string_view::npos) return o;
  // Skips the six characters of ?open=. From 40123-0011 and so on, the digits before the dash give
  // port 40123 and the 32 characters after it the code.
  std::string_view rest = address.substr(at + 6);
  std::size_t dash = rest.find('-');
  o.port = static_cast<std::uint16_t>(std::stoi(std::string(rest.substr(0, dash))));
  o.code = std::string(rest.substr(dash + 1, 32));
  return o;
}

// Returns a blocking socket that the caller must close, or -1 when nobody listens on the port.
inline int connect_to(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline bool send_text(int fd, std::string_view text) {
  while (!text.empty()) {
    // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a peer that has gone
    // into an error, where SIGPIPE would end the whole test program.
    ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Everything the peer sends until it closes, or what came within the time.
inline std::string read_all(int fd, std::chrono::milliseconds limit = 5s) {
  std::string out;
  auto end = std::chrono::steady_clock::now() + limit;
  char buffer[65536];
  for (;;) {
    // Worked out anew on each pass, so the limit covers the whole reply and a peer that trickles
    // bytes can't stretch it.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left <= 0ms) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // 0 means the peer closed and a negative result an error; both return what has come so far.
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// One request, one whole reply.
inline std::string request_reply(std::uint16_t port, std::string_view request) {
  int fd = connect_to(port);
  if (fd < 0) return "(no connection)";
  send_text(fd, request);
  // The reply ends when the server closes the connection. If it stayed open, this would wait out
  // the full five seconds.
  std::string reply = read_all(fd);
  ::close(fd);
  return reply;
}

inline std::string get(std::uint16_t port, std::string_view target,
                       std::string_view origin = kWebApp) {
  return request_reply(port, "GET " + std::string(target) +
                                 " HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: " + std::string(origin) +
                                 "\r\n\r\n");
}

// The reply's body, after its blank line.
inline std::string body_of(std::string_view reply) {
  std::size_t at = reply.find("\r\n\r\n");
  return at == std::string_view::npos ? std::string() : std::string(reply.substr(at + 4));
}

}  // namespace skein::test
