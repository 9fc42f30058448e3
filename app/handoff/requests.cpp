/*
 * Serves one loopback connection from its first byte to its close: reads the head, parses it,
 * judges its origin, routes it and writes the reply. A GET for batch/CODE gives a batch's list
 * once, and file/CODE/N gives one file's bytes once; both change the shared state under the
 * hand-off lock, which is released before logging and sending. The connection's slot is settled
 * with head_read before any answer is made, and given back only after the close.
 */
#include <algorithm>
#include <charconv>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/text.h"
#include "handoff/handoff.h"

namespace skein {

namespace {

constexpr std::string_view kRefusal = "Only Corvane may ask.";
constexpr std::string_view kGone = "Gone: open the design again.";
constexpr std::string_view kNoPage = "no page";

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// There is at least one piece, even for empty text, so callers may use the first without a check.
// The pieces are views into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    std::size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + separator.size());
  }
}

std::string_view reason(std::uint16_t status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    default:
      return "Method Not Allowed";
  }
}

// Digits, optionally after one "+"; too many digits for 64 bits is no number either.
std::optional<std::uint64_t> file_index(std::string_view text) {
  // from_chars takes no plus sign itself. "+7" and "007" both give 7, while "+" alone leaves
  // nothing and gives none.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t n = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

std::string cors_lines(std::string_view origin) {
  // Each line ends with its own CRLF, as http_response_head puts the closing blank line straight
  // after this text.
  return fmt::format(
      "Access-Control-Allow-Origin: {}\r\nVary: Origin\r\nAccess-Control-Allow-Private-Network: "
      "true\r\nAccess-Control-Allow-Methods: GET\r\n",
      origin);
}

// An unknown code, a bad index, a fetched file and a list already served all get this same answer,
// so the page can't tell them apart.
HandoffReply gone(std::string extra) {
  return {404, "text/plain", std::move(extra), bytes_of(kGone)};
}

HandoffReply answer_get(Handoff& handoff, const std::string& origin, std::string_view target,
                        const NetworkLog& log) {
  std::string extra = cors_lines(origin);
  while (target.starts_with('/'))
    target.remove_prefix(1);
  // "/file/ab12/0" gives "file", "ab12" and "0" once the leading slash is gone; kept, it would put
  // an empty piece first. A trailing slash also adds an empty piece, so "/batch/ab12/" matches no
  // route.
  std::vector<std::string_view> pieces = split(target, "/");

  std::unique_lock hold(handoff.lock);
  // Pruned before the lookup, so that a batch past its life is never served, even if the listener
  // hasn't dropped it yet.
  prune_handoffs(handoff.state);

  if (pieces.size() == 3 && pieces[0] == "file") {
    std::optional<TakenFile> file;
    if (auto n = file_index(pieces[2])) {
      file = take_handoff_file(handoff.state, pieces[1], *n);
      // The last file fetched ends its batch at once, list and all.
      prune_handoffs(handoff.state);
    }
    hold.unlock();
    if (!file) return gone(std::move(extra));
    log(fmt::format("passed {} ({} bytes) to {}", file->name, file->bytes.size(), origin),
        fmt::format("Passed {} to Corvane", file->name));
    return {200, std::move(file->type), std::move(extra), std::move(file->bytes)};
  }

  if (pieces.size() == 2 && pieces[0] == "batch") {
    auto it = handoff.state.batches.find(std::string(pieces[1]));
    if (it == handoff.state.batches.end() || it->second.asked) return gone(std::move(extra));
    // Only the list is used up here; the batch stays, so that its files can still be fetched.
    it->second.asked = true;
    // Names and manifest are built as copies under the lock: once it is released, another thread
    // may remove the batch and leave `it` dangling.
    std::vector<std::string> names = handoff_names(it->second);
    std::string manifest = handoff_manifest_json(it->second);
    hold.unlock();
    log(fmt::format("{} asked for {}", origin, fmt::join(names, ", ")), std::nullopt);
    return {200, "application/json", std::move(extra), bytes_of(manifest)};
  }

  return {404, "text/plain", std::move(extra), {}};
}

}  // namespace

bool head_read_done(std::string_view received) {
  // The whole text is searched each time, so a blank line split between two reads is still found.
  // Without one, 16,383 bytes still ask for more and 16,384 end the reading.
  if (received.size() < 4) return false;
  return received.find("\r\n\r\n") != std::string_view::npos || received.size() > kHeadLimit;
}

HandoffRequest parse_handoff_request(std::string_view received) {
  HandoffRequest request;
  // Only the head counts: what follows its blank line is a body, never a header.
  std::size_t blank = received.find("\r\n\r\n");
  request.complete = blank != std::string_view::npos;
  std::string head = decode_lossy(request.complete ? received.substr(0, blank) : received);

  std::vector<std::string_view> lines = split(head, "\r\n");
  // The method, target and origin are copied out as strings because the views point into `head`,
  // which ends with this function.
  request.request_line = std::string(lines[0]);
  std::vector<std::string_view> words = split(lines[0], " ");
  request.method = std::string(words[0]);
  if (words.size() > 1) request.target = std::string(words[1]);

  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos) continue;
    if (!equals_ascii_ignoring_case(trim_unicode_space(lines[i].substr(0, colon)), "origin"))
      continue;
    std::string_view value = trim_unicode_space(lines[i].substr(colon + 1));
    // The first Origin line settles the matter: an empty one leaves no origin, and later ones
    // aren't looked at.
    if (!value.empty()) request.origin = std::string(value);
    break;
  }
  return request;
}

HandoffReply answer_handoff_request(Handoff& handoff, const HandoffRequest& request,
                                    const NetworkLog& log) {
  std::vector<std::string> allowed = allowed_origins(handoff.settings);
  // A head cut short by the deadline or the size limit is refused whatever it named.
  bool allowed_origin = request.complete && request.origin &&
                        std::find(allowed.begin(), allowed.end(), *request.origin) != allowed.end();
  // The origin is judged before the method, so a stranger gets 403 for any method. That reply has
  // no CORS lines, so a browser won't let the page read it.
  if (!allowed_origin) {
    log(fmt::format("refused a request from {}: {}",
                    request.origin ? std::string_view(*request.origin) : kNoPage,
                    request.request_line),
        std::nullopt);
    return {403, "text/plain", "", bytes_of(kRefusal)};
  }
  const std::string& origin = *request.origin;
  // A browser's preflight is answered without touching the batches, so it uses up neither a list
  // nor a file.
  if (request.method == "OPTIONS") return {204, "text/plain", cors_lines(origin), {}};
  if (request.method != "GET") return {405, "text/plain", cors_lines(origin), {}};
  return answer_get(handoff, origin, request.target, log);
}

std::string http_response_head(std::uint16_t status, std::string_view type, std::string_view extra,
                               std::size_t body_size) {
  // `extra` must be empty or end with CRLF. The last CRLF then makes the blank line that separates
  // head from body.
  return fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nCache-Control: "
      "no-store\r\nConnection: close\r\n{}\r\n",
      status, reason(status), type, body_size, extra);
}

Result<void, SystemError> write_http_response(const Socket& connection, std::uint16_t status,
                                              std::string_view type, std::string_view extra,
                                              std::span<const std::uint8_t> body,
                                              std::chrono::milliseconds stall) {
  std::string head = http_response_head(status, type, extra, body.size());
  auto head_bytes = std::span(reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
  // The third argument is true only when a body follows this head. If the head can't be sent, the
  // body isn't tried.
  auto sent = send_all(connection, head_bytes, !body.empty(), stall);
  if (!sent) return sent;
  if (body.empty()) return {};
  return send_all(connection, body, false, stall);
}

void serve_handoff_request(std::shared_ptr<Handoff> handoff, std::shared_ptr<const NetworkLog> log,
                           Socket connection, std::uint64_t slot) {
  std::optional<bool> kept;  // known once the head is read
  // This runs on a detached thread, where an escaping exception would end the whole program.
  // Catching it here also lets the slot and thread counts below be settled.
  try {
    // Fixed once for the whole head, so a peer that sends a byte now and then can't stretch the
    // time.
    auto deadline = HandoffClock::now() + handoff->settings.head_deadline;
    std::string received;
    std::array<std::uint8_t, kReceiveSize> buffer;
    while (!head_read_done(received)) {
      auto n = receive_before(connection, buffer, deadline);
      // A timeout, an error or the end of the stream leaves the head incomplete, and
      // answer_handoff_request then refuses it.
      if (!n || *n == 0) break;
      received.append(reinterpret_cast<const char*>(buffer.data()), *n);
    }
    // False means the listener shut this connection down to make room, so nothing is answered.
    // True takes it off the list of head readers, so it can't be shut down during its reply.
    kept = head_read(*handoff, slot);
    if (*kept) {
      HandoffReply reply = answer_handoff_request(*handoff, parse_handoff_request(received), *log);
      // A peer gone before its reply changes nothing: a file taken stays taken.
      (void)write_http_response(connection, reply.status, reply.type, reply.extra, reply.body,
                                handoff->settings.write_stall);
    }
  } catch (...) {
  }
  // Before the close: the listener may shut down only a connection that is still open.
  if (!kept) kept = head_read(*handoff, slot);
  connection.close();
  // A connection that was shut down has already passed its slot to a newcomer; freeing it here too
  // would lower the count twice and let more than max_connections in.
  if (*kept) free_connection_slot(*handoff);
  handoff->threads.fetch_sub(1);
}

}  // namespace skein
