/*
 * Runs the program as a GTK application with one window and one WebKit view. run_shell starts the
 * main loop; the first activate chooses the data folder, builds the shared state, opens the window
 * and starts a scan, in that order because each step uses what the earlier ones left in Program.
 * The page loads its files and pictures through custom URI schemes, its commands arrive in
 * on_command and are answered through a PageReply, and events go out as script through PageEvents.
 * Answers and events may come from other threads, so both are carried to the main loop before they
 * touch WebKit.
 */
#include "app/src/main/shell/shell.h"

#include <gtk/gtk.h>
#include <locale.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "app/src/main/app_info.h"
#include "app/src/main/command.h"
#include "app/src/main/page_files.h"
#include "app/src/main/setup.h"
#include "app/src/main/shell/bridge.h"
#include "app/src/main/shell/gtk_desktop.h"
#include "app/src/main/shell/icons.h"
#include "app/src/main/shell/main_loop.h"
#include "app/src/main/thumb_scheme.h"
#ifdef SKEIN_AUTOMATION
#include "app/src/main/file_desktop.h"
#endif

namespace skein {

namespace {

constexpr int window_width = 1280;
constexpr int window_height = 820;
// The smallest size is put on the view as its size request, which keeps the window around it from
// shrinking further; the size above is only the one it opens with.
constexpr int smallest_width = 720;
constexpr int smallest_height = 480;

// State of one run. It lives on run_shell's stack and the signal and scheme callbacks hold plain
// pointers to it, so it must outlast the main loop. window and view are null until open_window
// sets them and are borrowed, since GTK owns the widgets.
struct Program {
  std::vector<std::string> args;
  bool automation = false;
  bool set_up = false;
  int exit_status = 0;
  AppHandle app;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
};

void print_start_failure(std::string_view reason) {
  std::string line = fmt::format("{}{}\n", start_failure, reason);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// The origin must be followed by a slash: a prefix test alone would also accept a longer host name
// that merely begins with ours. A null address counts as empty and is refused.
bool is_own_page(const char* uri) {
  std::string_view text = uri ? uri : "";
  return text.starts_with(page_origin) && text.size() > page_origin.size() &&
         text[page_origin.size()] == '/';
}

// ---- Custom schemes: the page's files and the picture cache.

void answer_request(WebKitURISchemeRequest* request, int status, std::string_view media_type,
                    const std::vector<std::pair<std::string, std::string>>& headers,
                    std::vector<std::uint8_t> body) {
  // The bytes go to WebKit without a copy: the vector moves to the heap, the GBytes points into
  // it, and the free function deletes it when the last reference to the GBytes goes.
  auto* held = new std::vector<std::uint8_t>(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      held->data(), held->size(),
      [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, held);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, guint(status), nullptr);
  if (!media_type.empty())
    webkit_uri_scheme_response_set_content_type(response, std::string(media_type).c_str());
  SoupMessageHeaders* fields = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Headers set after the content type replace it; without it here, nosniff refuses the
  // page's style sheet and scripts.
  if (!media_type.empty())
    soup_message_headers_append(fields, "Content-Type", std::string(media_type).c_str());
  // A Content-Type among the headers is skipped when media_type was given, because it was appended
  // above and would otherwise be sent twice.
  for (const auto& [name, value] : headers)
    if (name != "Content-Type" || media_type.empty())
      soup_message_headers_append(fields, name.c_str(), value.c_str());
  // The response takes ownership of the header block, which is why it is the one object here that
  // isn't released below.
  webkit_uri_scheme_response_set_http_headers(response, fields);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Serves the embedded page files by the path of the request. An unknown path gets a 404 with an
// empty body. A found file carries the content policy and nosniff, so page_media_type has to give
// scripts and style sheets their right type.
void serve_page_request(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto file = page_file(embedded_page_files(), path ? path : "");
  if (!file) {
    answer_request(request, 404, "text/plain", {}, {});
    return;
  }
  std::string_view key = path;
  answer_request(request, 200, page_media_type(key),
                 {{"Content-Security-Policy", std::string(content_security_policy)},
                  {"X-Content-Type-Options", "nosniff"}},
                 std::move(*file));
}

// Needs program.app.shared, which on_activate sets before the context that registers this callback
// is made.
void serve_thumb_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& program = *static_cast<Program*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  SchemeReply reply = serve_thumb(*program.app.shared, uri ? uri : "");
  std::string media_type;
  // The type is lifted out of the headers because answer_request takes it separately. If there is
  // none, media_type stays empty and no type is set.
  for (const auto& [name, value] : reply.headers)
    if (name == "Content-Type") media_type = value;
  answer_request(request, reply.status, media_type, reply.headers, std::move(reply.body));
}

// ---- Commands: script messages with replies.

// Everything WebKit hands out is touched on the main loop only; the answer may come from a task
// thread and is carried there.
struct ReplyHandles {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  // Takes its own reference to both objects, because the answer may be given long after on_command
  // has returned.
  ReplyHandles(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  // A copy would release the same two references a second time, so the handles are shared through
  // a shared_ptr instead.
  ReplyHandles(const ReplyHandles&) = delete;
  ReplyHandles& operator=(const ReplyHandles&) = delete;
  ~ReplyHandles() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
};

// The answer to one command, callable from any thread. The first of value, bytes and error wins
// and later ones are dropped. A command that lets go of its last reference without answering still
// gets an error sent by the destructor, so the page's promise isn't left pending.
class PageReply final : public Reply {
 public:
  PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : handles_(std::make_shared<ReplyHandles>(reply, context)) {}

  ~PageReply() override {
    // This must come before the move below, because send copies handles_.
    if (!answered_.exchange(true))
      send([](ReplyHandles& h) {
        webkit_script_message_reply_return_error_message(h.reply, "the command gave no answer");
      });
    // Gives this object's reference to the main loop, so that a reply dropped on a task thread
    // doesn't release WebKit objects there.
    on_main_loop([handles = std::move(handles_)] {});
  }

  // Only plain values cross from this process to the page's, so every answer travels as one
  // string: "j" and the JSON text, or "b" and the bytes in Base64; the bridge unpacks it.
  void value(std::string json) override {
    // exchange sets the flag and tells its old value in one step, so of two threads answering at
    // once just one gets past.
    if (answered_.exchange(true)) return;
    send_string("j" + json);
  }

  // Base64 keeps the data free of zero bytes, which would end the string early in send_string. The
  // two bytes "Hi" travel as "bSGk=", and empty data as "b".
  void bytes(std::vector<std::uint8_t> data) override {
    if (answered_.exchange(true)) return;
    gchar* base64 = g_base64_encode(data.data(), data.size());
    std::string packed = "b";
    packed += base64;
    g_free(base64);
    send_string(std::move(packed));
  }

  // Makes the promise in the page reject; the bridge's invoke passes the text on to its caller.
  void error(std::string text) override {
    if (answered_.exchange(true)) return;
    send([text = std::move(text)](ReplyHandles& h) {
      webkit_script_message_reply_return_error_message(h.reply, text.c_str());
    });
  }

 private:
  void send_string(std::string text) {
    send([text = std::move(text)](ReplyHandles& h) {
      JSCValue* value = jsc_value_new_string(h.context, text.c_str());
      webkit_script_message_reply_return_value(h.reply, value);
      g_object_unref(value);
    });
  }

  // The queued call holds its own share of the handles, so it can still run after this PageReply
  // is gone. The answer runs on the main loop, where the JavaScript value may be made.
  template <class F>
  void send(F answer) {
    on_main_loop([handles = handles_, answer = std::move(answer)]() mutable { answer(*handles); });
  }

  std::shared_ptr<ReplyHandles> handles_;
  std::atomic<bool> answered_ = false;
};

// None when the property is missing or isn't a string: a missing one reads as undefined, which
// fails the string test. Numbers and objects are not converted.
std::optional<std::string> string_property(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::optional<std::string> text;
  if (value && jsc_value_is_string(value)) {
    char* chars = jsc_value_to_string(value);
    text = chars;
    g_free(chars);
  }
  if (value) g_object_unref(value);
  return text;
}

// Receives each message sent by the bridge's invoke. Returning TRUE says that the message is
// handled here, even when the answer comes later; the PageReply keeps the reply alive until then.
gboolean on_command(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto& program = *static_cast<Program*>(data);
  // Made before the checks, so each refusal below can be answered through it.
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
  // The name is copied into the call, not moved, because the not-found text still needs it.
  // Arguments that are missing or not a string go on as none, for the command to judge.
  Call call{*name, std::move(args), answer};
  if (!handle_command(program.app, std::move(call))) answer->error(not_found_text(*name));
  return TRUE;
}

// ---- Events to the page, from any thread.

struct ViewRef {
  // A weak reference, so a pending event neither keeps a closed view alive nor reaches a dead one.
  // GLib keeps track of its address, so it must not be copied or moved; PageEvents therefore holds
  // it through a shared_ptr.
  GWeakRef view;
  explicit ViewRef(WebKitWebView* v) { g_weak_ref_init(&view, v); }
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
    // The name is quoted, but the payload is inserted as it stands and must already be JSON; an
    // empty one becomes null. emit("scan-done", "null") gives window.__skeinEvent &&
    // window.__skeinEvent("scan-done", null); and the first half makes it do nothing on a page
    // where the bridge hasn't run.
    std::string script =
        fmt::format("window.__skeinEvent && window.__skeinEvent({}, {});", js_string(name),
                    payload.empty() ? std::string_view("null") : payload);
    on_main_loop([view_ref = view_, script = std::move(script)] {
      // g_weak_ref_get answers a full reference, or null once the view is gone. The reference
      // holds the view through the call and is released after it.
      auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&view_ref->view));
      if (!view) return;
      webkit_web_view_evaluate_javascript(view, script.c_str(), gssize(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
      g_object_unref(view);
    });
  }

 private:
  std::shared_ptr<ViewRef> view_;
};

// ---- Navigation: only the program's own page, and no new windows.

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // TRUE means the decision was made here; FALSE leaves the remaining kinds, such as responses, to
  // WebKit's default handling. The start page passes the same test as any later navigation.
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(navigation);
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      if (is_own_page(webkit_uri_request_get_uri(request)))
        webkit_policy_decision_use(decision);
      else
        webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // Refused whatever the address, so even the program's own page can't open a second window.
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

// ---- The window.

void set_default_icon() {
  // Collects the icons that decode and skips the rest; with none, the toolkit's default stays. The
  // loader owns its picture, so the list takes a reference of its own before the loader is
  // released.
  GList* list = nullptr;
  for (const WindowIcon& icon : window_icons()) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) continue;
    if (gdk_pixbuf_loader_write(loader, icon.png.data(), icon.png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      if (GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(loader))
        list = g_list_append(list, g_object_ref(picture));
    } else {
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
  }
  if (list) gtk_window_set_default_icon_list(list);
  // GTK keeps its own references to the icons, so the list and the references taken above are
  // dropped here.
  g_list_free_full(list, g_object_unref);
}

// Builds the context that the view runs in, with its storage under the data folder. Needs
// program.app.shared. The caller owns the result and releases it once the view holds it.
WebKitWebContext* make_context(Program& program) {
  const auto& data_dir = program.app.shared->data_dir;
  // The page's own storage (the notes card's counter) lives with the program's data.
  WebKitWebsiteDataManager* data = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
      WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", (data_dir / "webview").c_str(),
      "base-cache-directory", (data_dir / "webview" / "cache").c_str(), nullptr));
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  std::string page_scheme_name(page_scheme);
  webkit_web_context_register_uri_scheme(context, page_scheme_name.c_str(), serve_page_request,
                                         nullptr, nullptr);
  // The Program goes along as callback data, because serving a picture needs the shared state; the
  // page's own files come from the program itself and need none.
  webkit_web_context_register_uri_scheme(context, "thumb", serve_thumb_request, &program, nullptr);
  for (const char* scheme : {page_scheme_name.c_str(), "thumb"}) {
    // Secure keeps content of these schemes from being blocked as mixed content, and CORS-enabled
    // lets one scheme's page make cross-origin requests to the other.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  return context;
}

#ifdef SKEIN_AUTOMATION
// Lets a WebDriver session drive this program. When the session asks for a web view it is given
// the one already in the window, read from Program at that moment, so no second view is made.
void allow_automation(Program& program, WebKitWebContext* context) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(
      context, "automation-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, std::string(product_name).c_str());
        webkit_application_info_set_version(info, 0, 1, 0);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view",
                         G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) {
                           return static_cast<Program*>(data)->view;
                         }),
                         data);
      }),
      &program);
}
#endif

// Builds the view, the window around it and the app handle's events and desktop, then loads the
// page. Needs program.app.shared. On an error the caller reports the text and ends the program.
Result<void> open_window(Program& program, GtkApplication* application) {
  WebKitWebContext* context = make_context(program);
#ifdef SKEIN_AUTOMATION
  if (program.automation) allow_automation(program, context);
#endif
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Injected at document start, so window.skein exists before the page's own scripts run, and into
  // the top frame only, so embedded frames don't get it.
  WebKitUserScript* bridge = webkit_user_script_new(
      std::string(bridge_script).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          content, bridge_handler, nullptr))
    return fail("the page's command channel couldn't be opened");
  // The signal's detail after "::" is the handler's name, so on_command gets messages of this one
  // channel only. Nothing is loaded yet, so no message can be missed.
  g_signal_connect(content,
                   fmt::format("script-message-with-reply-received::{}", bridge_handler).c_str(),
                   G_CALLBACK(on_command), &program);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#ifdef SKEIN_AUTOMATION
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, program.automation);
#endif

  std::string policy(content_security_policy);
  // The context, content manager and automation flag can be given only when the view is made,
  // hence g_object_new with properties. The view then holds its own references, and ours are
  // released below.
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                   "settings", settings, "default-content-security-policy", policy.c_str(),
                   "is-controlled-by-automation", gboolean(program.automation), nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);
  if (!view) return fail("the web view couldn't be made");
  // on_command asks this view for its address before it accepts a call.
  program.view = view;
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);

  GtkWidget* window = gtk_application_window_new(application);
  program.window = window;
  gtk_widget_set_name(window, "main");
  gtk_widget_set_name(GTK_WIDGET(view), "main");
  gtk_window_set_title(GTK_WINDOW(window), std::string(product_name).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), window_width, window_height);
  gtk_widget_set_size_request(GTK_WIDGET(view), smallest_width, smallest_height);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // The automation session ends by closing the view; the window goes with it.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer window) {
                     gtk_widget_destroy(GTK_WIDGET(window));
                   }),
                   window);

  // Set before on_activate starts the scan, so that the scan's handle already has a way to reach
  // the page.
  program.app.events = std::make_shared<PageEvents>(view);
#ifdef SKEIN_AUTOMATION
  if (program.automation) {
    // An automated run can't work native dialogs, so a desktop driven by a file takes their place:
    // the one the variable names or, when it is unset or empty, fake-desktop.json in the data
    // folder.
    const char* config = std::getenv("SKEIN_FAKE_DESKTOP");
    program.app.desktop =
        make_file_desktop(config && *config ? std::filesystem::path(config)
                                            : program.app.shared->data_dir / "fake-desktop.json");
  }
#endif
  // Left alone when the automation branch has already put a desktop in place.
  if (!program.app.desktop) program.app.desktop = make_gtk_desktop(GTK_WINDOW(window));

  std::string start = fmt::format("{}/index.html", page_origin);
  // Loading only begins here. The page's commands arrive through the main loop, so after this
  // function has returned and the view, events and desktop are all set.
  webkit_web_view_load_uri(view, start.c_str());
  gtk_widget_show_all(window);
  return {};
}

// Runs work on a detached thread of its own, which nothing waits for. An exception leaving a
// thread would end the whole process, so it is swallowed; if the work held the last reference to a
// PageReply, the page still gets that object's error.
void run_task(std::function<void()> work) {
  std::thread([work = std::move(work)] {
    try {
      work();
    } catch (...) {
    }
  }).detach();
}

// The first activation does the whole start; a later one only brings the window forward.
void on_activate(GtkApplication* application, gpointer data) {
  auto& program = *static_cast<Program*>(data);
  if (program.set_up) {
    if (program.window) gtk_window_present(GTK_WINDOW(program.window));
    return;
  }
  // Set before the steps that can fail, so that set-up is never tried twice in one run.
  program.set_up = true;
  auto data_dir = choose_data_folder();
  if (!data_dir) {
    print_start_failure(data_dir.error());
    program.exit_status = 1;
    g_application_quit(G_APPLICATION(application));
    return;
  }
  // The shared state and run_task must be in place before open_window, which reads the data folder
  // from the one and lets the page send commands that may need the other.
  program.app.shared = set_up_shared(data_dir.value(), program.args);
  program.app.run_task = run_task;
  set_default_icon();
  if (auto opened = open_window(program, application); !opened) {
    print_start_failure(opened.error());
    program.exit_status = 1;
    g_application_quit(G_APPLICATION(application));
    return;
  }
  // Comes last, so a start that failed above never begins a scan.
  start_scan(program.app);
}

}  // namespace

// Returns 1 when there is no display or set-up fails, otherwise the status of the GTK run. Blocks
// until the application ends.
int run_shell(std::vector<std::string> args) {
  // A missing display must give our message, not the toolkit's abort.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    print_start_failure(display && *display ? fmt::format("cannot open the display {}", display)
                                            : std::string("no display to open the window on"));
    return 1;
  }
  // The toolkit takes the user's locale; numbers must never be written through it.
  setlocale(LC_NUMERIC, "C");

  Program program;
  program.args = std::move(args);
#ifdef SKEIN_AUTOMATION
  program.automation =
      std::find(program.args.begin(), program.args.end(), "--automation") != program.args.end();
#endif
  // Non-unique makes each launch a process of its own; otherwise a second launch would only
  // activate the first, and its arguments would not be read.
  GtkApplication* application =
      gtk_application_new(std::string(app_identifier).c_str(), G_APPLICATION_NON_UNIQUE);
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), &program);
  // The arguments are the set-up's to read, so the toolkit is given none of them.
  std::string own_path = program.args.empty() ? std::string("skeinview") : program.args.front();
  // argv needs writable characters and a closing null, so it points into own_path, which has to
  // live until the run ends.
  char* argv[] = {own_path.data(), nullptr};
  int status = g_application_run(G_APPLICATION(application), 1, argv);
  g_object_unref(application);
  // A failed set-up quits the loop in the ordinary way, so its own status takes precedence: with
  // exit_status 1 the answer is 1, whatever GTK reports.
  return program.exit_status != 0 ? program.exit_status : status;
}

}  // namespace skein
