#include <algorithm>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "handoff/handoff.h"

namespace skein {

namespace {

// Starts the connection's own thread, or closes it unanswered when enough are being served
// already or no thread can be had.
void hand_to_thread(const std::shared_ptr<Handoff>& handoff,
                    const std::shared_ptr<const NetworkLog>& log, Socket connection) {
  auto slot = take_connection_slot(*handoff, connection.fd());
  if (!slot) return;
  handoff->threads.fetch_add(1);
  try {
    std::thread(serve_handoff_request, handoff, log, std::move(connection), *slot).detach();
  } catch (...) {
    // The connection is still here, so still to close, and its slot is still its own: nothing
    // but this thread gives slots over.
    if (head_read(*handoff, *slot)) free_connection_slot(*handoff);
    handoff->threads.fetch_sub(1);
  }
}

// One turn's check; true when the listener is to stop, with the port cleared in the same hold.
bool nothing_left(Handoff& handoff) {
  std::lock_guard hold(handoff.lock);
  prune_handoffs(handoff.state);
  if (!handoff.state.batches.empty()) return false;
  handoff.state.port.reset();
  return true;
}

// The oldest connection still reading its head whose whole head hasn't come. One whose head is
// waiting whole is a request whose thread hasn't run yet, as on a busy machine it may not for a
// while: closing it would throw a real request away to make room for one that never ends.
std::deque<HeadReader>::iterator head_reader_to_shut(std::deque<HeadReader>& readers) {
  std::vector<std::uint8_t> waiting(kHeadLimit + 1);
  return std::find_if(readers.begin(), readers.end(), [&](const HeadReader& r) {
    std::size_t n = peek_waiting(r.fd, waiting);
    return !head_read_done(std::string_view(reinterpret_cast<const char*>(waiting.data()), n));
  });
}

}  // namespace

std::optional<std::uint64_t> take_connection_slot(Handoff& handoff, int fd) {
  std::lock_guard hold(handoff.slots);
  auto& readers = handoff.head_readers;
  if (handoff.connections.load() < handoff.settings.max_connections) {
    handoff.connections.fetch_add(1);
  } else if (auto shut = head_reader_to_shut(readers); shut != readers.end()) {
    // Its thread finds the stream ended and closes it; the slot passes to the newcomer.
    shut_down_connection(shut->fd);
    readers.erase(shut);
  } else {
    return std::nullopt;
  }
  std::uint64_t id = handoff.next_connection++;
  readers.push_back({id, fd});
  return id;
}

bool head_read(Handoff& handoff, std::uint64_t connection) {
  std::lock_guard hold(handoff.slots);
  auto& readers = handoff.head_readers;
  auto it = std::find_if(readers.begin(), readers.end(),
                         [&](const HeadReader& r) { return r.id == connection; });
  if (it == readers.end()) return false;
  readers.erase(it);
  return true;
}

void free_connection_slot(Handoff& handoff) {
  std::lock_guard hold(handoff.slots);
  handoff.connections.fetch_sub(1);
}

void run_handoff_listener(Socket listening, std::shared_ptr<Handoff> handoff,
                          std::shared_ptr<const NetworkLog> log, std::uint16_t port) {
  try {
    for (;;) {
      Accepted accepted = accept_connection(listening);
      switch (accepted.outcome) {
        case AcceptOutcome::Loopback:
          hand_to_thread(handoff, log, std::move(accepted.connection));
          break;
        case AcceptOutcome::Outside:
          break;
        case AcceptOutcome::Nothing:
          // Wakes at once for a connection, and at least every 100 ms to see what is left.
          wait_readable(listening, std::chrono::milliseconds(100));
          break;
        case AcceptOutcome::Failed:
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          break;
      }
      if (nothing_left(*handoff)) break;
    }
    (*log)(fmt::format("hand-off server on port {} stopped: nothing waiting", port),
           "Stopped listening: nothing left to pass to Corvane");
  } catch (...) {
    // A listener that failed must not leave its port behind for hand-offs to trust.
    std::lock_guard hold(handoff->lock);
    if (handoff->state.port == port) handoff->state.port.reset();
  }
  listening.close();
  handoff->threads.fetch_sub(1);
}

}  // namespace skein
