#pragma once
// One call from the page and its one answer. The dispatcher knows no toolkit: the shell and
// the tests hand it the same calls.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/shared.h"

namespace skein {

// Takes exactly one answer. The shell turns it into the page's promise; tests record it.
class Reply {
 public:
  virtual ~Reply() = default;
  virtual void value(std::string json) = 0;  // compact JSON text
  virtual void bytes(std::vector<std::uint8_t> data) = 0;
  virtual void error(std::string text) = 0;
};

struct Call {
  std::string name;
  // The arguments as the page sent them: a JSON text, or none when the call carried raw bytes.
  std::optional<std::string> args;
  std::shared_ptr<Reply> reply;
};

// True for the table's commands, once the call is answered or handed to a task; false for any
// other name, leaving the call unanswered for the shell's "Command {} not found".
bool handle_command(const AppHandle& app, Call call);

// The shell's answer to a call that handle_command left unanswered.
std::string not_found_text(std::string_view name);

}  // namespace skein
