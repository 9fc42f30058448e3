#include "backend/thumb_scheme.h"

#include <algorithm>
#include <mutex>

#include "common/sizes.h"
#include "platform/file.h"
#include "scan/data_folder.h"

namespace skein {

namespace {

// Sixteen hexadecimal digits (either case) and ".png", nothing else.
bool is_thumb_name(std::string_view name) {
  constexpr std::size_t digits = 16;
  if (name.size() != digits + 4 || !name.ends_with(".png")) return false;
  return std::all_of(name.begin(), name.begin() + digits, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

}  // namespace

SchemeReply serve_thumb(Shared& shared, std::string_view address) {
  auto slash = address.rfind('/');
  std::string_view name = slash == std::string_view::npos ? address : address.substr(slash + 1);
  if (!is_thumb_name(name)) return {};
  std::filesystem::path folder;
  {
    std::lock_guard hold(shared.state_lock);
    folder = shared.data_dir;
  }
  // The cache holds pictures of a few hundred pixels; anything past the cap isn't one of ours.
  constexpr std::uint64_t cap = 64 * kMiB;
  auto bytes = read_file_within(pictures_folder(folder) / std::string(name), cap);
  if (!bytes) return {};
  SchemeReply hit;
  hit.status = 200;
  hit.headers = {{"Content-Type", "image/png"}, {"Cache-Control", "max-age=31536000, immutable"}};
  hit.body = std::move(bytes).value();
  return hit;
}

ThumbServer::ThumbServer(std::shared_ptr<Shared> shared, unsigned threads)
    : shared_(std::move(shared)) {
  try {
    for (unsigned i = 0; i < std::max(threads, 1u); ++i)
      threads_.emplace_back([this] { run(); });
  } catch (...) {
    // Fewer threads than asked serve all the same; with none, serve answers where it is called.
  }
}

ThumbServer::~ThumbServer() {
  std::deque<Request> left;
  {
    std::lock_guard hold(lock_);
    stopping_ = true;
    left.swap(waiting_);
  }
  wake_.notify_all();
  for (std::thread& thread : threads_)
    thread.join();
  for (Request& request : left) {
    try {
      request.answer(SchemeReply{});
    } catch (...) {
    }
  }
}

void ThumbServer::serve(std::string address, Answer answer) {
  if (threads_.empty()) {
    answer(serve_thumb(*shared_, address));
    return;
  }
  {
    std::lock_guard hold(lock_);
    if (!stopping_) {
      waiting_.push_back({std::move(address), std::move(answer)});
      wake_.notify_one();
      return;
    }
  }
  answer(SchemeReply{});
}

void ThumbServer::run() {
  for (;;) {
    Request request;
    {
      std::unique_lock hold(lock_);
      wake_.wait(hold, [&] { return stopping_ || !waiting_.empty(); });
      if (waiting_.empty()) return;
      request = std::move(waiting_.front());
      waiting_.pop_front();
    }
    SchemeReply reply;
    try {
      reply = serve_thumb(*shared_, request.address);
    } catch (...) {
      reply = SchemeReply{};  // out of memory for a picture: the page shows none
    }
    try {
      request.answer(std::move(reply));
    } catch (...) {
      // The answer's own failure is the caller's; the thread serves on.
    }
  }
}

}  // namespace skein
