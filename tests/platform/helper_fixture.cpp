// A helper program for the tests of platform/helper_process.h: its answer to a request is the
// request itself, but for the requests that make it fail as a library might.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/helper_serve.h"

namespace {

std::vector<std::uint8_t> answer(std::span<const std::uint8_t> request) {
  const std::string_view text(reinterpret_cast<const char*>(request.data()), request.size());
  if (text == "crash") std::abort();
  if (text == "exit") std::exit(3);
  if (text == "spin") {
    volatile std::uint64_t turns = 0;
    for (;;)
      turns = turns + 1;
  }
  if (text == "work") {
    // Processor time: a fifth of a second of it, then the answer.
    const std::clock_t until = std::clock() + CLOCKS_PER_SEC / 5;
    while (std::clock() < until) {
    }
  }
  if (text == "hang")
    for (;;)
      std::this_thread::sleep_for(std::chrono::seconds(1));
  if (text == "grow") {
    // Memory in steps, each touched, until there is no more.
    std::vector<std::vector<std::uint8_t>> held;
    for (;;)
      held.emplace_back(std::size_t{64} << 20, 1);
  }
  return {request.begin(), request.end()};
}

}  // namespace

int main(int argc, char** argv) {
  return skein::serve_helper(argc, argv, answer);
}
