#pragma once
// TCP on this computer's loopback address only. Every socket is close-on-exec, so programs the
// user opens inherit none, and written without SIGPIPE, so a vanished peer can't end the program.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/result.h"
#include "platform/descriptor.h"
#include "platform/errors.h"

namespace skein {

// One open socket, closed when dropped.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}

  bool is_open() const { return fd_.is_open(); }
  int fd() const { return fd_.get(); }
  void close() { fd_.reset(); }

 private:
  Descriptor fd_;
};

// A socket listening on 127.0.0.1 on a port the system picks.
Result<Socket, SystemError> listen_loopback(int backlog);
Result<std::uint16_t, SystemError> local_port(const Socket& socket);
Result<void, SystemError> set_nonblocking(const Socket& socket);

enum class AcceptOutcome {
  Loopback,  // a connection from this computer, non-blocking
  Outside,   // a connection from another address, already closed
  Nothing,   // none waiting
  Failed,    // the accept failed, or the peer's address family was neither IPv4 nor IPv6
};

struct Accepted {
  AcceptOutcome outcome = AcceptOutcome::Nothing;
  Socket connection;
};

// Never waits.
Accepted accept_connection(const Socket& listening);

// Ends the connection on `fd` both ways, from any thread: a receive waiting on it returns as if
// the peer had ended the stream, and the peer sees it end. The descriptor stays open until its
// owner closes it, which must not happen before this returns.
void shut_down_connection(int fd);

// Copies what has arrived on the connection on `fd` and not been received yet, from any thread,
// without taking it and without waiting: the bytes copied, 0 when none are waiting.
std::size_t peek_waiting(int fd, std::span<std::uint8_t> into);

// Waits until a connection or data is waiting, or the time has passed.
void wait_readable(const Socket& socket, std::chrono::milliseconds timeout);

// Receives what has arrived, waiting no later than `deadline`; 0 when the peer ended the
// stream, ETIMEDOUT once the deadline has passed.
Result<std::size_t, SystemError> receive_before(const Socket& socket, std::span<std::uint8_t> into,
                                                std::chrono::steady_clock::time_point deadline);

// Sends all the bytes; `more` tells the system that further bytes follow at once, so a head
// and its body leave together. Fails with ETIMEDOUT when the peer takes nothing for `stall`.
Result<void, SystemError> send_all(const Socket& socket, std::span<const std::uint8_t> bytes,
                                   bool more, std::chrono::milliseconds stall);

// Whether something accepts a connection on 127.0.0.1 at the port within the time.
bool loopback_port_answers(std::uint16_t port, std::chrono::milliseconds timeout);

}  // namespace skein
