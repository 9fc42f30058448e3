// Whole-scan runs over a generated folder of designs: the first scan, a second scan with every
// picture cached, and the floor of the second (two threads that only read and fingerprint).
// Each scan's workers' time is split into the drawing and encoding of pictures (the records'
// picture times), the reading and building of designs (their read times) and the rest; the
// workers also count their own processor time, since they run at background priority and a
// busy machine stretches their wall time. With --remove-after S, instead, a first scan from
// which the place is removed S seconds in: how soon the work under it and the counting stop,
// and what the scan's last word says against what the view then holds.
//   scan_bench [--count N] [--dir DIR] [--keep] [--remove-after S]
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "archive/zip.h"
#include "backend/commands.h"
#include "backend/shared.h"
#include "kit/brother.h"
#include "kit/jef.h"
#include "kit/tajima.h"
#include "kit/vp3.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "scan/inspect.h"
#include "scan/record.h"
#include "scan/walk.h"

namespace {

namespace fs = std::filesystem;
using namespace skein;

// The moves of a real design, in 0.1 mm: fill rows of 3 mm stitches 0.4 mm apart, then a satin
// column zigzagging 0.4 mm apart across 5 mm, block after block.
struct Move {
  int dx, dy;
  bool color_change;
};

std::vector<Move> design_moves(int stitches, int colors) {
  std::vector<Move> moves;
  moves.reserve(stitches + colors);
  int per_block = stitches / colors;
  // Rows and zigzags turn back every 150 steps, so layers stack over a 60 x 60 mm area the
  // way a dense design's do instead of running off the hoop.
  auto vertical = [](int step) { return (step / 150) % 2 == 0 ? 4 : -4; };
  for (int c = 0; c < colors; ++c) {
    if (c > 0) moves.push_back({0, 0, true});
    int fill = per_block * 2 / 3;
    for (int i = 0; i < fill; ++i) {
      int row = i / 20;
      bool end_of_row = i % 20 == 19;
      if (end_of_row)
        moves.push_back({0, vertical(row), false});
      else
        moves.push_back({row % 2 == 0 ? 30 : -30, 0, false});
    }
    for (int i = fill; i < per_block; ++i)
      moves.push_back({i % 2 == 0 ? 50 : -50, vertical(i - fill), false});
  }
  return moves;
}

std::vector<std::uint8_t> design_file(int format, int stitches) {
  auto moves = design_moves(stitches, 4);
  switch (format) {
    case 0: {
      test::DstRecords r;
      for (const Move& m : moves)
        m.color_change ? r.color_change() : r.stitch(m.dx, m.dy);
      r.end();
      return test::dst_file("LA:bench\r", r);
    }
    case 1: {
      test::PecStitches s;
      for (const Move& m : moves)
        m.color_change ? s.color_change() : s.stitch(m.dx, m.dy);
      s.end();
      return test::pes_file({}, test::pec_block({5, 13, 20, 7}, s));
    }
    case 2: {
      test::JefStitches s;
      for (const Move& m : moves)
        m.color_change ? s.color_change() : s.stitch(m.dx, m.dy);
      s.end();
      return test::jef_file({10, 3, 12, 6}, s);
    }
    case 3: {
      test::ExpStitches s;
      for (const Move& m : moves)
        m.color_change ? s.color_change() : s.stitch(m.dx, m.dy);
      return s.bytes();
    }
    default: {
      std::vector<test::Vp3Block> blocks(1);
      for (const Move& m : moves)
        if (!m.color_change) blocks[0].stitches.stitch(m.dx, m.dy);
      return test::vp3_file(0, 0, blocks);
    }
  }
}

constexpr const char* kExtensions[] = {"dst", "pes", "jef", "exp", "vp3"};

void generate(const fs::path& dir, int count) {
  for (int i = 0; i < count; ++i) {
    fs::path folder = dir / fmt::format("set{:03}", i / 1000) / fmt::format("part{}", i / 100 % 10);
    if (i % 100 == 0) fs::create_directories(folder);
    int stitches = 2000 + static_cast<int>((static_cast<std::uint64_t>(i) * 7919) % 48001);
    auto bytes = design_file(i % 5, stitches);
    std::ofstream(folder / fmt::format("design{}.{}", i, kExtensions[i % 5]), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
}

class Done final : public EventSink {
 public:
  void emit(std::string_view name, std::string_view) override {
    if (name != "scan-done") return;
    std::lock_guard hold(lock_);
    done_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock hold(lock_);
    cv_.wait(hold, [&] { return done_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  bool done_ = false;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// What the workers spent inspecting files, summed over both.
struct WorkerTimes {
  std::mutex lock;
  double wall = 0, processor = 0;
};

struct Scanned {
  double seconds = 0;
  std::size_t shown = 0;
  double workers = 0, workers_processor = 0;  // seconds
  double pictures = 0, reading = 0;           // seconds, from the records
};

Scanned timed_scan(const fs::path& place, const fs::path& data) {
  auto shared = std::make_shared<Shared>();
  shared->log = std::make_shared<ActivityLog>();
  shared->places = {place};
  shared->data_dir = data;
  auto done = std::make_shared<Done>();
  auto times = std::make_shared<WorkerTimes>();
  AppHandle app = make_app_handle(shared, done);
  app.steps.file = [times](const fs::path& path, const ScanOptions& options, ActivityLog& log) {
    const auto start = std::chrono::steady_clock::now();
    const double processor = thread_seconds();
    Found found = inspect_file(path, options, log);
    const double spent = thread_seconds() - processor, wall = seconds_since(start);
    std::lock_guard hold(times->lock);
    times->wall += wall;
    times->processor += spent;
    return found;
  };
  auto start = std::chrono::steady_clock::now();
  start_scan(app);
  done->wait();
  Scanned result;
  result.seconds = seconds_since(start);
  std::lock_guard hold(shared->state_lock);
  for (const Found& f : *shared->found) {
    result.shown += is_shown(f);
    result.pictures += f.thumb_ms / 1000;
    result.reading += f.read_ms / 1000;
  }
  std::lock_guard hold_times(times->lock);
  result.workers = times->wall;
  result.workers_processor = times->processor;
  return result;
}

void print_scan(const char* name, const Scanned& s, int count) {
  const double rest = s.workers - s.pictures;
  fmt::print("{} {:.2f} s, {:.0f} designs/s, {} shown\n", name, s.seconds, count / s.seconds,
             s.shown);
  fmt::print(
      "  workers inspecting {:.2f} s ({:.2f} s of processor time, {:.0f} designs/s on two "
      "workers' processors)\n",
      s.workers, s.workers_processor, 2 * count / s.workers_processor);
  fmt::print("  drawing and encoding {:.2f} s ({:.0f} % of the workers' time)\n", s.pictures,
             100 * s.pictures / s.workers);
  fmt::print(
      "  the rest {:.2f} s ({:.0f} %): reading and building {:.2f} s, keys, writing and the "
      "log {:.2f} s\n",
      rest, 100 * rest / s.workers, s.reading, rest - s.reading);
  fmt::print("  outside the workers (walk, collecting, index) {:.2f} s of the scan's wall time\n",
             std::max(0.0, s.seconds - s.workers / 2));
}

// The progress events with the time each came, and the scan-done events.
class Watched final : public EventSink {
 public:
  struct Progress {
    std::chrono::steady_clock::time_point at;
    std::string payload;
  };

  void emit(std::string_view name, std::string_view payload) override {
    std::lock_guard hold(lock_);
    if (name == "scan-progress")
      progress_.push_back({std::chrono::steady_clock::now(), std::string(payload)});
    if (name == "scan-done") done_ += 1;
    cv_.notify_all();
  }
  void wait_done(int n) {
    std::unique_lock hold(lock_);
    cv_.wait(hold, [&] { return done_ >= n; });
  }
  std::vector<Progress> progress() {
    std::lock_guard hold(lock_);
    return progress_;
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  std::vector<Progress> progress_;
  int done_ = 0;
};

// The inspections begun after the removal, and when the last inspection ended.
struct AfterRemoval {
  std::mutex lock;
  std::optional<std::chrono::steady_clock::time_point> removed;
  int begun = 0;
  std::chrono::steady_clock::time_point last_end;
};

double ms_between(std::chrono::steady_clock::time_point from,
                  std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

void removal_scan(const fs::path& place, const fs::path& data, double after) {
  using Clock = std::chrono::steady_clock;
  // As the program's set-up makes it, so the removal can save the places at once.
  fs::create_directories(data);
  auto shared = std::make_shared<Shared>();
  shared->log = std::make_shared<ActivityLog>();
  shared->places = {place};
  shared->data_dir = data;
  auto watched = std::make_shared<Watched>();
  auto inspections = std::make_shared<AfterRemoval>();
  AppHandle app = make_app_handle(shared, watched);
  app.steps.file = [inspections](const fs::path& path, const ScanOptions& options,
                                 ActivityLog& log) {
    const auto begun = Clock::now();
    Found found = inspect_file(path, options, log);
    std::lock_guard hold(inspections->lock);
    if (inspections->removed && begun >= *inspections->removed) inspections->begun += 1;
    inspections->last_end = Clock::now();
    return found;
  };
  const auto start = Clock::now();
  start_scan(app);
  std::this_thread::sleep_until(
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(after)));
  const auto removing = Clock::now();
  {
    std::lock_guard hold(inspections->lock);
    inspections->removed = removing;
  }
  if (!remove_place(app, path_text(place)).ok()) {
    fmt::print("removal: the place couldn't be removed\n");
    return;
  }
  const auto answered = Clock::now();
  watched->wait_done(2);  // the removal's, then the scan's own
  const auto ended = Clock::now();

  std::string counted = "nothing", last = "none";
  double last_at = 0;
  int events_after = 0;
  for (const auto& p : watched->progress()) {
    if (p.at < removing) {
      counted = p.payload;
      continue;
    }
    events_after += 1;
    last = p.payload;
    last_at = ms_between(removing, p.at);
  }
  std::string detail = "none", user = "none";
  for (const auto& e : activity_events(*shared->log))
    if (e.detail.starts_with("scan done: ")) {
      detail = e.detail;
      user = e.user.value_or("none");
    }
  std::size_t view = 0;
  {
    std::lock_guard hold(shared->state_lock);
    for (const Found& f : *shared->found)
      view += is_shown(f);
  }
  std::lock_guard hold(inspections->lock);
  fmt::print(
      "removal {:.1f} s into a first scan: remove_place answered in {:.1f} ms; counted {} before "
      "it\n",
      after, ms_between(removing, answered), counted);
  fmt::print("  inspections begun after it: {}; the last inspection ended {:.0f} ms after it\n",
             inspections->begun, ms_between(removing, inspections->last_end));
  fmt::print("  progress events after it: {}, the last {} at {:.0f} ms\n", events_after, last,
             last_at);
  fmt::print(
      "  the scan ended {:.0f} ms after it, its last word \"{}\" ({}); the view holds {} designs\n",
      ms_between(removing, ended), user, detail, view);
}

// What a cached scan can't go below: the walk, and two threads reading and fingerprinting.
struct Floor {
  double seconds = 0, processor = 0;
};

Floor floor_scan(const fs::path& place) {
  auto start = std::chrono::steady_clock::now();
  ActivityLog log;
  auto jobs = walk_place(place, log);
  std::atomic<std::size_t> next{0};
  std::atomic<std::uint64_t> sink{0};
  double processor[2] = {0, 0};
  auto work = [&](double& spent) {
    const double begun = thread_seconds();
    for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) {
      auto bytes = read_file_within(jobs[i], kDesignCap);
      if (bytes) sink += content_fingerprint(bytes.value());
    }
    spent = thread_seconds() - begun;
  };
  std::thread a(work, std::ref(processor[0])), b(work, std::ref(processor[1]));
  a.join();
  b.join();
  return {seconds_since(start), processor[0] + processor[1]};
}

}  // namespace

int main(int argc, char** argv) {
  int count = 20000;
  fs::path dir = fs::temp_directory_path() / "skein-scan-bench";
  bool keep = false;
  double remove_after = -1;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--keep") keep = true;
    if (i + 1 >= argc) break;
    if (arg == "--count") count = std::stoi(argv[++i]);
    if (arg == "--dir") dir = argv[++i];
    if (arg == "--remove-after") remove_after = std::stod(argv[++i]);
  }
  fs::path place = dir / "designs";
  fs::path data = dir / "data";
  fs::remove_all(dir);
  auto gen_start = std::chrono::steady_clock::now();
  generate(place, count);
  fmt::print("generated {} designs in {:.1f} s\n", count, seconds_since(gen_start));
  if (remove_after >= 0) {
    removal_scan(place, data, remove_after);
    if (!keep) fs::remove_all(dir);
    return 0;
  }

  const Scanned first = timed_scan(place, data);
  print_scan("first scan: ", first, count);
  const Scanned second = timed_scan(place, data);
  print_scan("cached scan:", second, count);
  const Floor floor = floor_scan(place);
  fmt::print(
      "floor:       {:.2f} s (cached scan {:.2f}x the floor), its threads' processor time {:.2f} s "
      "(the cached scan's workers {:.2f}x that)\n",
      floor.seconds, second.seconds / floor.seconds, floor.processor,
      second.workers_processor / floor.processor);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  fmt::print("peak memory: {:.0f} MiB\n", usage.ru_maxrss / 1024.0);
  if (!keep) fs::remove_all(dir);
  return 0;
}
