#include "shell/page_calls.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "backend/command.h"
#include "common/sizes.h"
#include "shell/bridge.h"
#include "shell/main_loop.h"
#include "shell/navigation.h"

namespace skein {

namespace {

// A large answer goes to the page a piece at a time: turning tens of megabytes into the page's
// text takes the main loop most of a second, during which the window and every other call
// wait. The first piece answers the call; the bridge asks for each further piece as the last
// comes, so the main loop turns one piece at a time and does all else in between. Turning a
// piece (its text made the page's and hashed on its way) costs the main loop a few milliseconds
// for each quarter of a megabyte, and the page as much to read it, so a call or a frame that
// comes in between waits no longer than that.
constexpr std::size_t answer_piece = 256 * kKiB;

// The pieces still to go of the answers under way, by key. An answer whose page went away
// before it asked for them all is dropped once a few newer ones wait.
class AnswerPieces {
 public:
  // Keeps `rest` (the pieces after the first) and gives their key.
  std::string keep(std::deque<std::string> rest) {
    std::lock_guard hold(lock_);
    std::string key = std::to_string(++last_);
    waiting_.emplace_back(key, std::move(rest));
    if (waiting_.size() > kept_answers) waiting_.pop_front();
    return key;
  }

  // The next piece of the answer, or none when nothing of it waits.
  std::optional<std::string> next(const std::string& key) {
    std::lock_guard hold(lock_);
    auto it = std::find_if(waiting_.begin(), waiting_.end(),
                           [&](const auto& answer) { return answer.first == key; });
    if (it == waiting_.end() || it->second.empty()) return std::nullopt;
    std::string piece = std::move(it->second.front());
    it->second.pop_front();
    if (it->second.empty()) waiting_.erase(it);
    return piece;
  }

 private:
  static constexpr std::size_t kept_answers = 8;
  std::mutex lock_;
  std::uint64_t last_ = 0;
  std::deque<std::pair<std::string, std::deque<std::string>>> waiting_;
};

// Cut before `at`, moved back to the start of a character: a piece is whole UTF-8 text.
std::size_t cut_before(std::string_view text, std::size_t at) {
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
    --at;
  return at;
}

// Everything WebKit hands out is touched on the main loop only; the answer may come from a task
// thread and is carried there, and so is the release of what the answer needed.
class PageReply final : public Reply {
 public:
  PageReply(WebKitScriptMessageReply* reply, JSCContext* context,
            std::shared_ptr<AnswerPieces> pieces)
      : pieces_(std::move(pieces)),
        reply_(main_loop_owned(webkit_script_message_reply_ref(reply),
                               webkit_script_message_reply_unref)),
        context_(main_loop_owned(JSC_CONTEXT(g_object_ref(context)), unref_object<JSCContext>)) {}

  ~PageReply() override {
    if (!answered_.exchange(true))
      send([](WebKitScriptMessageReply* reply, JSCContext*) {
        webkit_script_message_reply_return_error_message(reply, "the command gave no answer");
      });
  }

  // Only plain values cross from this process to the page's, so every answer travels as
  // strings: "j" and the JSON text, or "b" and the bytes in Base64; the bridge unpacks it. A
  // large one starts with "p", the key of its further pieces and their number, and its first
  // piece.
  void value(std::string json) override {
    if (answered_.exchange(true)) return;
    send_whole("j" + json);
  }

  void bytes(std::vector<std::uint8_t> data) override {
    if (answered_.exchange(true)) return;
    g_autofree gchar* base64 = g_base64_encode(data.data(), data.size());
    send_whole(std::string("b") + base64);
  }

  // A further piece of an answer, as it is.
  void piece(std::string text) {
    if (answered_.exchange(true)) return;
    send_string(std::move(text));
  }

  void error(std::string text) override {
    if (answered_.exchange(true)) return;
    send([text = std::move(text)](WebKitScriptMessageReply* reply, JSCContext*) {
      webkit_script_message_reply_return_error_message(reply, text.c_str());
    });
  }

 private:
  void send_string(std::string text) {
    send([text = std::move(text)](WebKitScriptMessageReply* reply, JSCContext* context) {
      g_autoptr(JSCValue) value = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
    });
  }

  void send_whole(std::string text) {
    if (text.size() <= answer_piece) {
      send_string(std::move(text));
      return;
    }
    std::string_view all = text;
    std::size_t first = cut_before(all, answer_piece);
    std::deque<std::string> rest;
    for (std::size_t from = first; from < all.size();) {
      std::size_t to =
          from + answer_piece >= all.size() ? all.size() : cut_before(all, from + answer_piece);
      rest.emplace_back(all.substr(from, to - from));
      from = to;
    }
    std::size_t count = rest.size();
    std::string key = pieces_->keep(std::move(rest));
    send_string(fmt::format("p{}:{}:", key, count) += all.substr(0, first));
  }

  template <class F>
  void send(F answer) {
    on_main_loop([reply = reply_, context = context_, answer = std::move(answer)]() mutable {
      answer(reply.get(), context.get());
    });
  }

  std::shared_ptr<AnswerPieces> pieces_;
  std::shared_ptr<WebKitScriptMessageReply> reply_;
  std::shared_ptr<JSCContext> context_;
  std::atomic<bool> answered_ = false;
};

std::optional<std::string> string_property(JSCValue* object, const char* name) {
  g_autoptr(JSCValue) value = jsc_value_object_get_property(object, name);
  if (!value || !jsc_value_is_string(value)) return std::nullopt;
  g_autofree char* chars = jsc_value_to_string(value);
  return std::string(chars);
}

struct PageCalls {
  Program& program;
  std::shared_ptr<AnswerPieces> pieces = std::make_shared<AnswerPieces>();
};

gboolean on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                 gpointer data) {
  auto& calls = *static_cast<PageCalls*>(data);
  Program& program = calls.program;
  auto answer = std::make_shared<PageReply>(reply, jsc_value_get_context(message), calls.pieces);
  // The navigation lock keeps other pages out; this is the second door.
  if (!is_own_page(webkit_web_view_get_uri(program.view))) {
    answer->error("only the program's own page may call its commands");
    return TRUE;
  }
  std::optional<std::string> name;
  std::optional<std::string> args;
  if (jsc_value_is_object(message)) {
    if (auto key = string_property(message, "piece")) {
      if (auto piece = calls.pieces->next(*key))
        answer->piece(std::move(*piece));
      else
        answer->error("the rest of the answer is gone");
      return TRUE;
    }
    name = string_property(message, "cmd");
    args = string_property(message, "args");
  }
  if (!name) {
    answer->error("a call needs a command name");
    return TRUE;
  }
  Call call{*name, std::move(args), answer};
  if (!handle_command(*program.app, std::move(call))) answer->error(not_found_text(*name));
  return TRUE;
}

}  // namespace

bool open_page_calls(WebKitUserContentManager* content, Program& program) {
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          content, bridge_handler, nullptr))
    return false;
  g_signal_connect_data(
      content, fmt::format("script-message-with-reply-received::{}", bridge_handler).c_str(),
      G_CALLBACK(on_call), new PageCalls{program},
      [](gpointer data, GClosure*) { delete static_cast<PageCalls*>(data); }, GConnectFlags(0));
  return true;
}

}  // namespace skein
