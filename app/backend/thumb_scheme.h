#pragma once
// Answers the page's requests for cached pictures, "thumb://localhost/{name}" or
// "http://thumb.localhost/{name}", from the thumbs folder of the data folder.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "backend/shared.h"

namespace skein {

struct SchemeReply {
  int status = 404;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

// Reads nothing of the request but its address; holds the state lock only to copy the folder.
SchemeReply serve_thumb(Shared& shared, std::string_view address);

// Serves the requests on a few threads of its own, in the order they come: a grid drawn anew asks
// for a hundred pictures at once, and a thread each cost more than reading the small files.
// Every request's answer is called exactly once: by a thread once the file is read, or, for a
// request still waiting when the server goes, with the miss reply as it goes.
class ThumbServer {
 public:
  using Answer = std::function<void(SchemeReply)>;

  ThumbServer(std::shared_ptr<Shared> shared, unsigned threads);
  // Lets the reads under way end, answers what still waits, and joins the threads.
  ~ThumbServer();
  ThumbServer(const ThumbServer&) = delete;
  ThumbServer& operator=(const ThumbServer&) = delete;

  void serve(std::string address, Answer answer);

 private:
  struct Request {
    std::string address;
    Answer answer;
  };

  void run();

  std::shared_ptr<Shared> shared_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Request> waiting_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace skein
