/*
 * Opens a listening socket, takes connections from this computer and moves bytes over them, with a
 * bound on each wait. A listener comes from listen_loopback, must pass through set_nonblocking
 * before accept_connection can return at once, and tells its port through local_port. Receiving
 * and sending try the system call first and fall back to poll when it would block, so their time
 * limits hold for non-blocking sockets, which is how accepted connections arrive. The functions
 * share no state beyond the descriptors given to them.
 */
#include "platform/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <cerrno>

namespace skein {

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

bool is_loopback_peer(const sockaddr_storage& peer) {
  if (peer.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer);
    return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
  }
  const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer);
  return IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr);
}

// Milliseconds left until the deadline for poll, rounded up so a wait never ends early.
int millis_until(Clock::time_point deadline) {
  auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  // With 0.2 ms left this gives 1; cutting it down to 0 would make poll return at once and the
  // caller report a timeout too soon.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > 1'000'000 ? 1'000'000 : static_cast<int>(ms);
}

// 1 when ready, 0 when the time ran out, -1 on error (errno set).
int poll_one(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    // An error or a hang-up on the descriptor also counts as ready, so callers learn the real
    // state from their next call on the socket.
    int r = ::poll(&p, 1, timeout_ms);
    if (r >= 0 || errno != EINTR) return r;
  }
}

}  // namespace

Result<Socket, SystemError> listen_loopback(int backlog) {
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.is_open()) return fail(SystemError{errno});
  // Port 0 lets the system choose a free port at bind; local_port reads it back.
  sockaddr_in address = loopback_address(0);
  if (::bind(s.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return fail(SystemError{errno});
  if (::listen(s.fd(), backlog) != 0) return fail(SystemError{errno});
  return s;
}

Result<std::uint16_t, SystemError> local_port(const Socket& socket) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (::getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return fail(SystemError{errno});
  return static_cast<std::uint16_t>(ntohs(address.sin_port));
}

Result<void, SystemError> set_nonblocking(const Socket& socket) {
  int flags = ::fcntl(socket.fd(), F_GETFL);
  // The flags are read first and added to, because F_SETFL replaces the whole set.
  if (flags < 0 || ::fcntl(socket.fd(), F_SETFL, flags | O_NONBLOCK) != 0)
    return fail(SystemError{errno});
  return {};
}

Accepted accept_connection(const Socket& listening) {
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  // The new connection doesn't inherit the listener's flags on Linux, so both are asked for here.
  int fd = ::accept4(listening.fd(), reinterpret_cast<sockaddr*>(&peer), &size,
                     SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return {};
    return {AcceptOutcome::Failed, Socket()};
  }
  // Owned before the checks, so that each early return below closes the connection.
  Socket connection(fd);
  if (peer.ss_family != AF_INET && peer.ss_family != AF_INET6)
    return {AcceptOutcome::Failed, Socket()};
  if (!is_loopback_peer(peer)) return {AcceptOutcome::Outside, Socket()};
  return {AcceptOutcome::Loopback, std::move(connection)};
}

void shut_down_connection(int fd) {
  ::shutdown(fd, SHUT_RDWR);
}

std::size_t peek_waiting(int fd, std::span<std::uint8_t> into) {
  ssize_t n = ::recv(fd, into.data(), into.size(), MSG_PEEK | MSG_DONTWAIT);
  // The stream's end and an error both come out as 0, so this can't tell a caller that the peer
  // has gone.
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void wait_readable(const Socket& socket, std::chrono::milliseconds timeout) {
  poll_one(socket.fd(), POLLIN, static_cast<int>(timeout.count()));
}

Result<std::size_t, SystemError> receive_before(const Socket& socket, std::span<std::uint8_t> into,
                                                Clock::time_point deadline) {
  for (;;) {
    // Tried before the clock is looked at, so bytes already here are given even after the
    // deadline. An empty `into` would also yield 0 and pass for the stream's end.
    ssize_t n = ::recv(socket.fd(), into.data(), into.size(), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(SystemError{errno});
    int ready = poll_one(socket.fd(), POLLIN, millis_until(deadline));
    if (ready < 0) return fail(SystemError{errno});
    if (ready == 0) return fail(SystemError{ETIMEDOUT});
  }
}

Result<void, SystemError> send_all(const Socket& socket, std::span<const std::uint8_t> bytes,
                                   bool more, std::chrono::milliseconds stall) {
  int flags = MSG_NOSIGNAL | (more ? MSG_MORE : 0);
  while (!bytes.empty()) {
    ssize_t n = ::send(socket.fd(), bytes.data(), bytes.size(), flags);
    if (n > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return fail(SystemError{errno});
    // The time starts afresh for each wait: a slow peer that keeps taking bytes can hold the call
    // far longer than `stall`. After a failure some of the bytes may already have gone.
    int ready = poll_one(socket.fd(), POLLOUT, static_cast<int>(stall.count()));
    if (ready < 0) return fail(SystemError{errno});
    if (ready == 0) return fail(SystemError{ETIMEDOUT});
  }
  return {};
}

bool loopback_port_answers(std::uint16_t port, std::chrono::milliseconds timeout) {
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s.is_open()) return false;
  sockaddr_in address = loopback_address(port);
  if (::connect(s.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
    return true;
  if (errno != EINPROGRESS) return false;
  if (poll_one(s.fd(), POLLOUT, static_cast<int>(timeout.count())) != 1) return false;
  int error = 0;
  socklen_t size = sizeof error;
  // A refused connection makes the socket writable too, so SO_ERROR has the verdict: 0 means it
  // was accepted.
  return ::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

}  // namespace skein
