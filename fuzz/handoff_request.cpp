// Reads the bytes as a hand-off request head, the way a connection arrives in receives, and
// answers it against one waiting batch.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "handoff/handoff.h"

namespace {

// The seeds ask for this code, so the routes that find a batch are reached.
constexpr std::string_view kCode = "00112233445566778899aabbccddeeff";

skein::HandoffSettings settings() {
  skein::HandoffSettings s = skein::build_handoff_settings();
  s.web_app_origin = "https://app.corvane.example";
  s.developer = true;
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static skein::Handoff handoff(settings());
  static const skein::NetworkLog log = [](std::string, std::optional<std::string>) {};
  {
    std::lock_guard hold(handoff.lock);
    skein::Batch batch;
    batch.created = skein::HandoffClock::now();
    batch.files.push_back(
        {"rose.dst", std::vector<std::uint8_t>{1, 2, 3}, "application/octet-stream"});
    batch.files.push_back({"leaf.svg", std::vector<std::uint8_t>{}, "image/svg+xml"});
    handoff.state.batches.clear();
    handoff.state.batches[std::string(kCode)] = std::move(batch);
  }

  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string received;
  while (!skein::head_read_done(received) && received.size() < bytes.size()) {
    std::size_t take = std::min(skein::kReceiveSize, bytes.size() - received.size());
    received.append(bytes.substr(received.size(), take));
  }
  skein::HandoffRequest request = skein::parse_handoff_request(received);
  skein::HandoffReply reply = skein::answer_handoff_request(handoff, request, log);
  (void)skein::http_response_head(reply.status, reply.type, reply.extra, reply.body.size());
  return 0;
}
