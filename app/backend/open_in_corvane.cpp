#include <algorithm>
#include <cerrno>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "backend/commands.h"
#include "common/sizes.h"
#include "common/text.h"
#include "handoff/handoff.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace skein {

namespace {

void log_error(ActivityLog& log, std::string detail, std::string user) {
  activity_push(log, ActivityCategory::Errors, ActivityLevel::Error, std::move(detail),
                std::move(user));
}

constexpr std::string_view kTooMuchWaiting =
    "Too much is waiting for Corvane: let it take the designs passed already, or pass fewer at "
    "once.";

Failure<std::string> too_much_waiting(ActivityLog& log, std::string detail) {
  log_error(log, std::move(detail), "Couldn't pass the designs: too much is waiting for Corvane");
  return fail(std::string(kTooMuchWaiting));
}

// Whether what the read found is no longer the file the scan looked at: a link put in its
// place (the walk never follows one, so the web app must not be sent what one leads to), or a
// file of another size.
bool swapped_since_the_scan(const Result<std::vector<std::uint8_t>, CappedReadError>& bytes,
                            std::uint64_t size) {
  if (bytes) return bytes->size() != size;
  if (bytes.error().too_large()) return bytes.error().size != size;
  return bytes.error().system->code == ELOOP;
}

// The kept files read whole. A read never goes past what the batches may still hold, so a
// hand-off of many large files can't grow the program before it is refused.
Result<std::vector<BatchFile>> read_batch_files(const std::vector<KeptPath>& kept,
                                                std::uint64_t room, ActivityLog& log) {
  std::vector<BatchFile> files;
  for (const KeptPath& k : kept) {
    std::string name = batch_file_name(k.path);
    std::string path = path_text(k.path);
    std::uint64_t limit = std::min(k.cap, room);
    auto bytes = read_file_within(k.path, limit, LastLink::Refuse);
    // Refused as a file that is gone: the file the scan found isn't there any more.
    if (swapped_since_the_scan(bytes, k.size)) bytes = fail(CappedReadError{SystemError{ENOENT}});
    if (!bytes && !bytes.error().too_large()) {
      std::string error = bytes.error().system->text();
      log_error(log, fmt::format("{}: {}", path, error), fmt::format("Couldn't read {}", name));
      return fail(fmt::format("Couldn't read {}: {}", name, error));
    }
    if (!bytes) {
      if (limit < k.cap)
        return too_much_waiting(
            log,
            fmt::format("{}: not passed, the batches waiting would hold more than allowed", path));
      log_error(log, fmt::format("{}: more than {} bytes, too large to pass", path, k.cap),
                fmt::format("Couldn't pass {}: it is too large", name));
      return fail(fmt::format("Couldn't pass {}: it is larger than {}", name, mib_text(k.cap)));
    }
    room -= bytes->size();
    std::string type = batch_file_type(name);
    files.push_back({std::move(name), std::move(*bytes), std::move(type)});
  }
  return files;
}

std::uint64_t files_size(const std::vector<BatchFile>& files) {
  std::uint64_t total = 0;
  for (const BatchFile& f : files)
    total += f.bytes->size();
  return total;
}

// Opens the listening socket and starts its thread. Runs under the hand-off lock, so the
// listener's first check finds the batch that is stored in the same hold.
Result<std::uint16_t> start_listener(const AppHandle& app, const std::shared_ptr<Handoff>& handoff,
                                     const std::shared_ptr<const NetworkLog>& log) {
  auto listening = listen_loopback(kListenBacklog);
  if (!listening)
    return fail(fmt::format("couldn't listen on this computer: {}", listening.error().text()));
  auto port = local_port(*listening);
  if (!port) return fail(port.error().text());
  if (auto made = set_nonblocking(*listening); !made) return fail(made.error().text());

  // std::function wants a copyable body; the socket goes along behind a shared handle.
  auto socket = std::make_shared<Socket>(std::move(*listening));
  handoff->threads.fetch_add(1);
  try {
    app.start_thread([socket, handoff, log, port = *port] {
      run_handoff_listener(std::move(*socket), handoff, log, port);
    });
  } catch (const std::exception& e) {
    // No listener means no port, and no socket left open behind it.
    handoff->threads.fetch_sub(1);
    socket->close();
    return fail(fmt::format("couldn't start the hand-off server: {}", e.what()));
  }
  handoff->state.port = *port;
  (*log)(fmt::format("hand-off server listening on 127.0.0.1:{} (this computer only)", *port),
         "Ready to pass designs to Corvane (on this computer only)");
  return *port;
}

}  // namespace

Result<std::string> open_in_corvane(const AppHandle& app, const std::vector<std::string>& paths,
                                    bool add) {
  Shared& shared = *app.shared;
  std::vector<KeptPath> kept;
  {
    std::lock_guard hold(shared.state_lock);
    kept = filter_handoff_paths(*shared.found, paths);
  }
  if (kept.empty()) return fail("Nothing to open: pick a design first.");

  const std::shared_ptr<Handoff>& handoff = shared.handoff;
  std::shared_ptr<const NetworkLog> network_log =
      shared.network_log ? shared.network_log : make_network_log(shared.log);
  const HandoffSettings& settings = handoff->settings;
  std::uint64_t room = 0;
  {
    std::lock_guard hold(handoff->lock);
    prune_handoffs(handoff->state);
    std::uint64_t held = held_bytes(handoff->state);
    room = held < settings.held_cap ? settings.held_cap - held : 0;
  }
  auto files = TRY(read_batch_files(kept, room, *shared.log));
  std::string code = TRY(make_handoff_code(settings.random));

  std::vector<std::string> names;
  for (const BatchFile& f : files)
    names.push_back(f.name);
  std::uint16_t port = 0;
  {
    std::lock_guard hold(handoff->lock);
    prune_handoffs(handoff->state);
    // Batches may have been stored since the files were read.
    if (held_bytes(handoff->state) + files_size(files) > settings.held_cap)
      return too_much_waiting(*shared.log,
                              "hand-off refused: the batches waiting would hold more than allowed");
    if (handoff->state.port) {
      port = *handoff->state.port;
    } else {
      port = TRY(start_listener(app, handoff, network_log));
    }
    handoff->state.batches[code] = Batch{std::move(files), HandoffClock::now(), false};
  }

  std::string base = settings.web_app_origin + "/";
  if (settings.developer &&
      loopback_port_answers(settings.developer_port, std::chrono::milliseconds(300)))
    base = fmt::format("http://localhost:{}/", settings.developer_port);
  std::string address = fmt::format("{}?open={}-{}{}", base, port, code, add ? "&add=1" : "");
  std::string shown = base;
  while (shown.ends_with('/'))
    shown.pop_back();

  std::string what = names.size() == 1 ? names[0] : fmt::format("{} designs", names.size());
  activity_push(*shared.log, ActivityCategory::Network, ActivityLevel::Info,
                fmt::format("opening {} for {} (port {}, code held {} min)", shown,
                            fmt::join(names, ", "), port, kBatchLife.count() / 60),
                fmt::format("Opening {} in Corvane ({})", what, shown));

  if (auto opened = app.desktop->open_uri(address); !opened)
    return fail(fmt::format("Couldn't open the browser: {}", opened.error()));
  return shown;
}

}  // namespace skein
