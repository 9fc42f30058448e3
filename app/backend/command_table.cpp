// The page's fourteen commands by name: each reads its arguments in order, runs, and gives
// exactly one answer.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <limits>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "backend/command.h"
#include "backend/commands.h"
#include "scan/json_write.h"

namespace skein {

namespace {

using Json = nlohmann::json;

// Drops every answer after the first, so a command that fails after it has answered (or a
// task that ran although starting it reported a failure) can't answer twice.
class OnceReply final : public Reply {
 public:
  explicit OnceReply(std::shared_ptr<Reply> inner) : inner_(std::move(inner)) {}
  void value(std::string json) override {
    if (take()) inner_->value(std::move(json));
  }
  void bytes(std::vector<std::uint8_t> data) override {
    if (take()) inner_->bytes(std::move(data));
  }
  void error(std::string text) override {
    if (take()) inner_->error(std::move(text));
  }

 private:
  bool take() { return !answered_.exchange(true); }

  std::shared_ptr<Reply> inner_;
  std::atomic<bool> answered_ = false;
};

// What a command gives when it succeeds: compact JSON, or raw bytes for a picture.
using Answer = std::variant<std::string, std::vector<std::uint8_t>>;

Answer null_answer() {
  return std::string("null");
}

Answer text_answer(std::string_view text) {
  std::string out;
  write_json_string(out, text);
  return out;
}

Answer optional_text_answer(const std::optional<std::string>& text) {
  return text ? text_answer(*text) : null_answer();
}

// A value as the argument errors name it, such as "integer `-1`" or "string \"a\"".
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", value.get<double>());
    case Json::value_t::string:
      return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "array";
    case Json::value_t::object:
      return "map";
    default:
      return "a value of no JSON type";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

// The arguments of one call, read one key at a time in the command's order.
class Args {
 public:
  Args(std::string_view command, const std::optional<std::string>& text) : command_(command) {
    if (!text) {
      bytes_payload_ = true;
      return;
    }
    // Text that isn't JSON reads like arguments that are not an object: every key is missing.
    object_ = Json::parse(*text, nullptr, false);
  }

  Result<std::string> text(std::string_view key) {
    const Json* value = TRY(required(key));
    if (!value->is_string()) return invalid(key, invalid_type(*value, "a string"));
    return value->get<std::string>();
  }

  Result<std::optional<std::string>> optional_text(std::string_view key) {
    if (bytes_payload_) return invalid(key, bytes_reason(key));
    const Json* value = find(key);
    if (!value || value->is_null()) return std::optional<std::string>();
    if (!value->is_string()) return invalid(key, invalid_type(*value, "a string or null"));
    return std::optional(value->get<std::string>());
  }

  Result<std::uint32_t> whole_number(std::string_view key) {
    constexpr std::string_view kExpected = "a whole number from 0 to 4294967295";
    const Json* value = TRY(required(key));
    if (value->is_number_unsigned()) {
      std::uint64_t n = value->get<std::uint64_t>();
      if (n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
    } else if (!value->is_number_integer()) {
      return invalid(key, invalid_type(*value, kExpected));
    }
    return invalid(key, fmt::format("invalid value: {}, expected {}", describe(*value), kExpected));
  }

  Result<bool> flag(std::string_view key) {
    const Json* value = TRY(required(key));
    if (!value->is_boolean()) return invalid(key, invalid_type(*value, "a boolean"));
    return value->get<bool>();
  }

  Result<std::vector<std::string>> texts(std::string_view key) {
    const Json* value = TRY(required(key));
    if (!value->is_array()) return invalid(key, invalid_type(*value, "a list of strings"));
    std::vector<std::string> out;
    out.reserve(value->size());
    for (const Json& element : *value) {
      if (!element.is_string()) return invalid(key, invalid_type(element, "a string"));
      out.push_back(element.get<std::string>());
    }
    return out;
  }

 private:
  const Json* find(std::string_view key) const {
    if (!object_.is_object()) return nullptr;
    auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }

  Result<const Json*> required(std::string_view key) {
    if (bytes_payload_) return invalid(key, bytes_reason(key));
    const Json* value = find(key);
    if (!value)
      return invalid(key, fmt::format("command {} missing required key {}", command_, key));
    return value;
  }

  std::string bytes_reason(std::string_view key) const {
    return fmt::format(
        "command {} expected a value for key {} but the IPC call used a bytes payload", command_,
        key);
  }

  Failure<std::string> invalid(std::string_view key, std::string_view reason) const {
    return fail(fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason));
  }

  std::string_view command_;
  bool bytes_payload_ = false;
  Json object_;
};

Result<Answer> run_state(const AppHandle& app, Args&) {
  return Answer(state_json(app));
}

Result<Answer> run_rescan(const AppHandle& app, Args&) {
  rescan(app);
  return null_answer();
}

Result<Answer> run_add_place(const AppHandle& app, Args&) {
  return optional_text_answer(TRY(add_place(app)));
}

Result<Answer> run_remove_place(const AppHandle& app, Args& args) {
  std::string path = TRY(args.text("path"));
  TRY(remove_place(app, path));
  return null_answer();
}

Result<Answer> run_picture(const AppHandle& app, Args& args) {
  std::string path = TRY(args.text("path"));
  std::optional<std::string> inner = TRY(args.optional_text("inner"));
  std::uint32_t size = TRY(args.whole_number("size"));
  return Answer(TRY(picture(app, path, inner, size)));
}

Result<Answer> run_save_picture(const AppHandle& app, Args& args) {
  std::string path = TRY(args.text("path"));
  std::optional<std::string> inner = TRY(args.optional_text("inner"));
  return optional_text_answer(TRY(save_picture(app, path, inner)));
}

Result<Answer> run_open_in_corvane(const AppHandle& app, Args& args) {
  std::vector<std::string> paths = TRY(args.texts("paths"));
  bool add = TRY(args.flag("add"));
  return text_answer(TRY(open_in_corvane(app, paths, add)));
}

Result<Answer> run_unzip_here(const AppHandle& app, Args& args) {
  std::string path = TRY(args.text("path"));
  return text_answer(TRY(unzip_here(app, path)));
}

Result<Answer> run_show_in_folder(const AppHandle& app, Args& args) {
  std::string path = TRY(args.text("path"));
  show_in_folder(app, path);
  return null_answer();
}

Result<Answer> run_open_doc(const AppHandle& app, Args& args) {
  std::string path = TRY(args.text("path"));
  std::string entry = TRY(args.text("entry"));
  TRY(open_doc(app, path, entry));
  return null_answer();
}

Result<Answer> run_open_site(const AppHandle& app, Args& args) {
  std::string url = TRY(args.text("url"));
  TRY(open_site(app, url));
  return null_answer();
}

Result<Answer> run_activity(const AppHandle& app, Args&) {
  return Answer(activity_json(app));
}

Result<Answer> run_version(const AppHandle&, Args&) {
  return text_answer(program_version());
}

Result<Answer> run_is_developer_build(const AppHandle&, Args&) {
  return Answer(std::string(is_developer_build() ? "true" : "false"));
}

// The commands that only read or start from the shared state, in time that doesn't grow with the
// index, answer on the event loop. Those that read or write files, draw, unpack, wait on the
// desktop or the network, or build the view of the whole index run on a thread of their own, so
// the window never waits for them; their answer reaches the page through the shell's main loop
// all the same.
enum class RunsOn { EventLoop, Task };

struct Command {
  std::string_view name;
  RunsOn runs_on;
  Result<Answer> (*run)(const AppHandle&, Args&);
};

constexpr Command kCommands[] = {
    {"state", RunsOn::Task, run_state},
    {"rescan", RunsOn::EventLoop, run_rescan},
    {"add_place", RunsOn::Task, run_add_place},
    {"remove_place", RunsOn::Task, run_remove_place},
    {"picture", RunsOn::Task, run_picture},
    {"save_picture", RunsOn::Task, run_save_picture},
    {"open_in_corvane", RunsOn::Task, run_open_in_corvane},
    {"unzip_here", RunsOn::Task, run_unzip_here},
    {"show_in_folder", RunsOn::Task, run_show_in_folder},
    {"open_doc", RunsOn::Task, run_open_doc},
    {"open_site", RunsOn::Task, run_open_site},
    {"activity", RunsOn::EventLoop, run_activity},
    {"version", RunsOn::EventLoop, run_version},
    {"is_developer_build", RunsOn::EventLoop, run_is_developer_build},
};

// Whatever a command throws becomes its error answer: the program and the other commands
// carry on, and a task thread never ends the program.
void run_command(const AppHandle& app, const Command& command,
                 const std::optional<std::string>& args, Reply& reply) {
  try {
    Args reader(command.name, args);
    Result<Answer> answer = command.run(app, reader);
    if (!answer) {
      reply.error(std::move(answer).error());
      return;
    }
    if (auto* json = std::get_if<std::string>(&*answer))
      reply.value(std::move(*json));
    else
      reply.bytes(std::get<std::vector<std::uint8_t>>(std::move(*answer)));
  } catch (const std::exception& e) {
    reply.error(fmt::format("command {} failed: {}", command.name, e.what()));
  } catch (...) {
    reply.error(fmt::format("command {} failed", command.name));
  }
}

}  // namespace

std::string not_found_text(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

bool handle_command(const AppHandle& app, Call call) {
  auto command = std::find_if(std::begin(kCommands), std::end(kCommands),
                              [&](const Command& c) { return c.name == call.name; });
  if (command == std::end(kCommands)) return false;
  auto reply = std::make_shared<OnceReply>(std::move(call.reply));
  if (command->runs_on == RunsOn::EventLoop) {
    run_command(app, *command, call.args, *reply);
    return true;
  }
  try {
    app.start_thread([app, command, args = std::move(call.args), reply] {
      run_command(app, *command, args, *reply);
    });
  } catch (const std::exception& e) {
    reply->error(fmt::format("command {} couldn't start: {}", command->name, e.what()));
  }
  return true;
}

}  // namespace skein
