#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string_view>

#include "handoff/handoff.h"

namespace skein {
namespace {

// A connection as the server holds it (`server`) with the peer that sent to it (`client`).
struct Connection {
  Connection() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    server = fds[0];
    client = fds[1];
  }
  ~Connection() {
    ::close(server);
    ::close(client);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void send(std::string_view bytes) const {
    EXPECT_EQ(::send(client, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  }
  // Whether the server shut it down, as its peer sees it.
  bool ended() const {
    char c;
    return ::recv(client, &c, 1, MSG_DONTWAIT) == 0;
  }

  int server = -1;
  int client = -1;
};

constexpr std::string_view kWholeHead = "OPTIONS /batch/x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// No thread reads these heads: what the slots decide rests on what has arrived, not on how soon
// a connection's thread gets to it.
TEST(HandoffSlots, TheOldestConnectionWhoseWholeHeadHasNotComeGivesItsSlotOver) {
  HandoffSettings settings = build_handoff_settings();
  settings.max_connections = 3;
  Handoff handoff(settings);
  Connection whole, half, silent, first, second, third;
  whole.send(kWholeHead);
  half.send("GET /batch/x HTTP/1.1\r\nHost:");
  for (const Connection* c : {&whole, &half, &silent})
    ASSERT_TRUE(take_connection_slot(handoff, c->server));

  ASSERT_TRUE(take_connection_slot(handoff, first.server));
  EXPECT_FALSE(whole.ended());
  EXPECT_TRUE(half.ended());
  EXPECT_FALSE(silent.ended());

  ASSERT_TRUE(take_connection_slot(handoff, second.server));
  EXPECT_FALSE(whole.ended());
  EXPECT_TRUE(silent.ended());

  // Every slot holds a whole head now, or a connection past its head: the newcomer is the one
  // closed unanswered.
  first.send(kWholeHead);
  std::uint64_t second_slot = handoff.head_readers.back().id;
  ASSERT_TRUE(head_read(handoff, second_slot));
  EXPECT_FALSE(take_connection_slot(handoff, third.server));
  for (const Connection* c : {&whole, &first, &second})
    EXPECT_FALSE(c->ended());
  EXPECT_EQ(handoff.connections.load(), 3);
}

}  // namespace
}  // namespace skein
