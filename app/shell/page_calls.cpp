#include "shell/page_calls.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "backend/command.h"
#include "shell/bridge.h"
#include "shell/main_loop.h"
#include "shell/navigation.h"

namespace skein {

namespace {

// Everything WebKit hands out is touched on the main loop only; the answer may come from a task
// thread and is carried there, and so is the release of what the answer needed.
class PageReply final : public Reply {
 public:
  PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(main_loop_owned(webkit_script_message_reply_ref(reply),
                               webkit_script_message_reply_unref)),
        context_(main_loop_owned(JSC_CONTEXT(g_object_ref(context)), unref_object<JSCContext>)) {}

  ~PageReply() override {
    if (!answered_.exchange(true))
      send([](WebKitScriptMessageReply* reply, JSCContext*) {
        webkit_script_message_reply_return_error_message(reply, "the command gave no answer");
      });
  }

  // Only plain values cross from this process to the page's, so every answer travels as one
  // string: "j" and the JSON text, or "b" and the bytes in Base64; the bridge unpacks it.
  void value(std::string json) override {
    if (answered_.exchange(true)) return;
    send_string("j" + json);
  }

  void bytes(std::vector<std::uint8_t> data) override {
    if (answered_.exchange(true)) return;
    g_autofree gchar* base64 = g_base64_encode(data.data(), data.size());
    send_string(std::string("b") + base64);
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

  template <class F>
  void send(F answer) {
    on_main_loop([reply = reply_, context = context_, answer = std::move(answer)]() mutable {
      answer(reply.get(), context.get());
    });
  }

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

gboolean on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                 gpointer data) {
  auto& program = *static_cast<Program*>(data);
  auto answer = std::make_shared<PageReply>(reply, jsc_value_get_context(message));
  // The navigation lock keeps other pages out; this is the second door.
  if (!is_own_page(webkit_web_view_get_uri(program.view))) {
    answer->error("only the program's own page may call its commands");
    return TRUE;
  }
  std::optional<std::string> name;
  std::optional<std::string> args;
  if (jsc_value_is_object(message)) {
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
  g_signal_connect(content,
                   fmt::format("script-message-with-reply-received::{}", bridge_handler).c_str(),
                   G_CALLBACK(on_call), &program);
  return true;
}

}  // namespace skein
