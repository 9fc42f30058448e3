#include <thread>

#include <fmt/format.h>

#include "app/src/handoff/handoff.h"

namespace skein {

namespace {

// Starts the connection's own thread, or closes it unanswered when enough are being served
// already or no thread can be had.
void hand_to_thread(const std::shared_ptr<Handoff>& handoff,
                    const std::shared_ptr<const NetworkLog>& log, Socket connection) {
  if (handoff->connections.fetch_add(1) >= handoff->settings.max_connections) {
    handoff->connections.fetch_sub(1);
    return;
  }
  handoff->threads.fetch_add(1);
  try {
    std::thread(serve_handoff_request, handoff, log, std::move(connection)).detach();
  } catch (...) {
    handoff->connections.fetch_sub(1);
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

}  // namespace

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
