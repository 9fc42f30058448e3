/*
 * Turns back-end events into script calls on the page. The script text is built on the calling
 * thread, then handed to the main loop, where the view is looked up and touched. The view is held
 * weakly, so a sink that outlives it drops its events.
 */
#include "shell/page_events.h"

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "shell/main_loop.h"

namespace skein {

namespace {

// GLib records the address of a GWeakRef, so it must not be copied or moved; calls under way share
// one through a shared_ptr.
struct ViewRef {
  GWeakRef view;
  explicit ViewRef(WebKitWebView* v) { g_weak_ref_init(&view, v); }
  ViewRef(const ViewRef&) = delete;
  ViewRef& operator=(const ViewRef&) = delete;
  ~ViewRef() { g_weak_ref_clear(&view); }
};

std::string js_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      out += fmt::format("\\u{:04x}", c);
      continue;
    }
    out += c;
  }
  return out + "\"";
}

class PageEvents final : public EventSink {
 public:
  explicit PageEvents(WebKitWebView* view) : view_(std::make_shared<ViewRef>(view)) {}

  void emit(std::string_view name, std::string_view payload) override {
    // The payload goes in unquoted, so it must already be JSON; an empty one becomes null.
    std::string script =
        fmt::format("window.__skeinEvent && window.__skeinEvent({}, {});", js_string(name),
                    payload.empty() ? std::string_view("null") : payload);
    on_main_loop([view_ref = view_, script = std::move(script)] {
      g_autoptr(WebKitWebView) view = static_cast<WebKitWebView*>(g_weak_ref_get(&view_ref->view));
      if (!view) return;
      webkit_web_view_evaluate_javascript(view, script.c_str(), gssize(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    });
  }

 private:
  std::shared_ptr<ViewRef> view_;
};

}  // namespace

std::shared_ptr<EventSink> make_page_events(WebKitWebView* view) {
  return std::make_shared<PageEvents>(view);
}

}  // namespace skein
