#pragma once
// The hand-off of chosen designs to the Corvane web app: batches waiting under one-time codes,
// and the loopback server that gives each batch's list and files out once.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.h"
#include "common/sizes.h"
#include "platform/loopback.h"
#include "scan/found.h"

namespace skein {

using NetworkLog = std::function<void(std::string detail, std::optional<std::string> user)>;
using HandoffClock = std::chrono::steady_clock;

struct BatchFile {
  std::string name;
  std::optional<std::vector<std::uint8_t>> bytes;  // none once fetched
  std::string type;
};

struct Batch {
  std::vector<BatchFile> files;
  HandoffClock::time_point created;
  bool asked = false;  // the list has been served
};

struct HandoffState {
  std::unordered_map<std::string, Batch> batches;
  std::optional<std::uint16_t> port;  // present exactly while a listener runs
};

inline constexpr std::chrono::seconds kBatchLife{300};
inline constexpr int kListenBacklog = 128;

// What a build fixes, and the seams tests turn.
struct HandoffSettings {
  std::string web_app_origin;
  std::array<std::string, 2> hosting_origins;
  // Developer builds probe the web app served on this computer and let its origins in.
  bool developer = false;
  std::uint16_t developer_port = 8080;
  // The whole request head must arrive within this.
  std::chrono::milliseconds head_deadline{10'000};
  // A peer that takes none of a reply for this long is given up on.
  std::chrono::milliseconds write_stall{10'000};
  // Connections served at once; more are closed unanswered.
  int max_connections = 32;
  // All bytes that waiting batches hold together.
  std::uint64_t held_cap = 512 * kMiB;
  // Fills the bytes or gives the system's error number.
  std::function<Result<void, int>(std::span<std::uint8_t>)> random;
};

// The settings this program was built with.
HandoffSettings build_handoff_settings();

// A connection that holds a slot but hasn't read its whole head yet.
struct HeadReader {
  std::uint64_t id = 0;
  int fd = -1;  // shut down from the listener's thread; closed only by the connection's own
};

// The lock with the state it guards, shared by the command, the listener and the connections.
struct Handoff {
  explicit Handoff(HandoffSettings s = build_handoff_settings()) : settings(std::move(s)) {}

  const HandoffSettings settings;
  std::mutex lock;
  HandoffState state;               // behind `lock`
  std::atomic<int> connections{0};  // connections holding a slot, changed behind `slots`
  std::atomic<int> threads{0};      // listener and connection threads not yet ended
  // Never held with `lock`, nor while anything waits.
  std::mutex slots;
  std::deque<HeadReader> head_readers;  // behind `slots`, the oldest first
  std::uint64_t next_connection = 0;    // behind `slots`
};

// A slot for the connection on `fd`, which counts as reading its head until head_read. When
// every slot is taken, the oldest connection still reading its head, and whose whole head hasn't
// arrived, is shut down and gives its slot over, so that connections that never finish a head
// can't keep a real request out. None when every slot holds a connection past its head or with
// its whole head waiting.
std::optional<std::uint64_t> take_connection_slot(Handoff& handoff, int fd);
// The connection's head is read, or its reading ended: from now on it keeps its slot, and it
// must be called before the connection is closed. False when the connection was shut down to
// make room meanwhile: it has no slot any more, and is closed unanswered.
bool head_read(Handoff& handoff, std::uint64_t connection);
// Frees the slot of a connection whose head_read was true, once it ends.
void free_connection_slot(Handoff& handoff);

// A path the keep rule let through, with the size it may have and the size its record holds.
struct KeptPath {
  std::filesystem::path path;
  std::uint64_t cap = 0;
  std::uint64_t size = 0;
};

// The requested paths that may be handed over, in request order, each as the file's own path
// (record_path_for). Runs under the state lock.
std::vector<KeptPath> filter_handoff_paths(std::span<const Found> records,
                                           std::span<const std::string> paths);

// The name a batch gives a file: its last component as text, or "design".
std::string batch_file_name(const std::filesystem::path& path);
// "image/svg+xml" for a name whose part after its last "." is "svg" in any case.
std::string batch_file_type(std::string_view name);

// 16 random bytes as 32 lower-case hexadecimal digits.
Result<std::string> make_handoff_code(
    const std::function<Result<void, int>(std::span<std::uint8_t>)>& random);

// Drops batches past their life and batches whose files have all been fetched. Runs under the
// hand-off lock.
void prune_handoffs(HandoffState& state, HandoffClock::time_point now = HandoffClock::now());

// Bytes the waiting batches still hold.
std::uint64_t held_bytes(const HandoffState& state);

struct TakenFile {
  std::string name;
  std::string type;
  std::vector<std::uint8_t> bytes;
};

// Moves the n-th file's bytes out; none for an unknown code, an n out of range or a file
// fetched already. Runs under the hand-off lock.
std::optional<TakenFile> take_handoff_file(HandoffState& state, std::string_view code,
                                           std::uint64_t n);
std::vector<std::string> handoff_names(const Batch& batch);
// {"files":[{"name":…,"type":…},…]}
std::string handoff_manifest_json(const Batch& batch);

// The origins whose pages may ask, compared byte for byte.
std::vector<std::string> allowed_origins(const HandoffSettings& settings);

// Accepts the web app's connections until no batch is left, then clears the port and closes
// the socket. Counted in `threads` by whoever starts it.
void run_handoff_listener(Socket listening, std::shared_ptr<Handoff> handoff,
                          std::shared_ptr<const NetworkLog> log, std::uint16_t port);

// A request as far as this server reads it.
struct HandoffRequest {
  bool complete = false;     // the head's blank line arrived
  std::string request_line;  // decoded, invalid UTF-8 as U+FFFD
  std::string method;
  std::string target;
  std::optional<std::string> origin;
};

// The largest head: reading stops once more than this has arrived without a blank line.
inline constexpr std::size_t kHeadLimit = 16'383;
inline constexpr std::size_t kReceiveSize = 2'048;

// Whether reading can stop: the blank line has arrived, or more than the limit without it.
bool head_read_done(std::string_view received);
HandoffRequest parse_handoff_request(std::string_view received);

struct HandoffReply {
  std::uint16_t status = 404;
  std::string type = "text/plain";
  std::string extra;  // whole header lines
  std::vector<std::uint8_t> body;
};

// Judges and routes one request, taking the hand-off lock for a GET only, and logs.
HandoffReply answer_handoff_request(Handoff& handoff, const HandoffRequest& request,
                                    const NetworkLog& log);

// The reply's head, up to and including its blank line.
std::string http_response_head(std::uint16_t status, std::string_view type, std::string_view extra,
                               std::size_t body_size);
Result<void, SystemError> write_http_response(const Socket& connection, std::uint16_t status,
                                              std::string_view type, std::string_view extra,
                                              std::span<const std::uint8_t> body,
                                              std::chrono::milliseconds stall);

// Reads, answers and closes one connection, which holds the slot `slot` (take_connection_slot)
// and is counted in `threads` by the listener; it leaves both when it ends. One shut down to
// make room while it read its head is closed unanswered.
void serve_handoff_request(std::shared_ptr<Handoff> handoff, std::shared_ptr<const NetworkLog> log,
                           Socket connection, std::uint64_t slot);

}  // namespace skein
