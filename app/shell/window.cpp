/*
 * Assembles the main window around one web view and loads the page into it. The order in
 * open_window matters: the context with its schemes, and the content manager with its bridge
 * script and call channel, are ready before the view is made from them. The program's handle
 * follows once the window exists, since the desktop is built on the window and the event sink on
 * the view. The page is loaded after that, because its calls use the handle. Both failures return
 * before `program` is given a view, window or handle.
 */
#include "shell/window.h"

#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "backend/app_info.h"
#include "shell/bridge.h"
#include "shell/gtk_desktop.h"
#include "shell/icons.h"
#include "shell/navigation.h"
#include "shell/page_calls.h"
#include "shell/page_events.h"
#include "shell/page_process.h"
#include "shell/schemes.h"
#ifdef SKEIN_AUTOMATION
#include "backend/file_desktop.h"
#endif

namespace skein {

namespace {

constexpr int window_width = 1280;
constexpr int window_height = 820;
// Set as the view's size request, which keeps the window from being shrunk below it.
constexpr int smallest_width = 720;
constexpr int smallest_height = 480;

// Decodes the built-in PNGs and skips one that fails; if none can be read, the default icon stays
// as it was.
void set_default_icon() {
  // Holds its own reference to each picture, since the loader that owns the picture is released at
  // the end of its turn.
  g_autolist(GdkPixbuf) list = nullptr;
  for (const WindowIcon& icon : window_icons()) {
    g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) continue;
    bool read = gdk_pixbuf_loader_write(loader, icon.png.data(), icon.png.size(), nullptr);
    // A loader is closed even when what it was given couldn't be read.
    if (gdk_pixbuf_loader_close(loader, nullptr) && read)
      if (GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(loader))
        list = g_list_append(list, g_object_ref(picture));
  }
  if (list) gtk_window_set_default_icon_list(list);
}

// A new context, the caller's to release.
WebKitWebContext* make_context(const Program& program, std::shared_ptr<Shared> shared) {
  const auto& data_dir = program.data_dir;
  // The page's own storage (the notes card's counter) lives with the program's data.
  g_autoptr(WebKitWebsiteDataManager) data = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
      WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", (data_dir / "webview").c_str(),
      "base-cache-directory", (data_dir / "webview" / "cache").c_str(), nullptr));
  g_autoptr(WebKitWebContext) context = webkit_web_context_new_with_website_data_manager(data);
  register_schemes(context, std::move(shared));
  // Given away here, or the autoptr would release the context on return.
  return g_steal_pointer(&context);
}

#ifdef SKEIN_AUTOMATION
// The session is handed the view that open_window made, not a new one. The handler looks it up in
// `program` when asked, since there is no view yet when this runs; `program` must therefore
// outlive the context.
void allow_automation(Program& program, WebKitWebContext* context) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(
      context, "automation-started",
      G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
        webkit_application_info_set_name(info, std::string(product_name).c_str());
        webkit_application_info_set_version(info, 0, 1, 0);
        webkit_automation_session_set_application_info(session, info);
        g_signal_connect(session, "create-web-view",
                         G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) {
                           return static_cast<Program*>(data)->view;
                         }),
                         data);
      }),
      &program);
}

// An unset or empty SKEIN_FAKE_DESKTOP falls back to fake-desktop.json in the data folder.
std::shared_ptr<Desktop> automation_desktop(const Program& program) {
  const char* config = std::getenv("SKEIN_FAKE_DESKTOP");
  return make_file_desktop(config && *config ? std::filesystem::path(config)
                                             : program.data_dir / "fake-desktop.json");
}
#endif

}  // namespace

Result<void> open_window(Program& program, GtkApplication* application,
                         std::shared_ptr<Shared> shared) {
  set_default_icon();
  // `shared` is copied here and moved into the handle further down; nothing may use it after that.
  g_autoptr(WebKitWebContext) context = make_context(program, shared);
#ifdef SKEIN_AUTOMATION
  if (program.automation) allow_automation(program, context);
#endif
  g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
  // Runs at document start, ahead of the page's own scripts, and in the top frame only.
  g_autoptr(WebKitUserScript) bridge = webkit_user_script_new(
      std::string(bridge_script).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  if (!open_page_calls(content, program))
    return fail("the page's command channel couldn't be opened");

  g_autoptr(WebKitSettings) settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#ifdef SKEIN_AUTOMATION
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, program.automation);
#endif

  // The same policy that serve_page_request sends as a header, here as the view's default.
  std::string policy(content_security_policy);
  // Floating: the window takes it over when it is added.
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                   "settings", settings, "default-content-security-policy", policy.c_str(),
                   "is-controlled-by-automation", gboolean(program.automation), nullptr));
  if (!view) return fail("the web view couldn't be made");
  program.view = view;
  // A later start that comes while the window goes finds no view rather than a freed one.
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&program.view));
  // Connected before the first load, which passes the check because its address is page_origin
  // followed by a path.
  keep_to_own_page(view);

  GtkWidget* window = gtk_application_window_new(application);
  program.window = window;
  gtk_widget_set_name(window, "main");
  gtk_widget_set_name(GTK_WIDGET(view), "main");
  gtk_window_set_title(GTK_WINDOW(window), std::string(product_name).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), window_width, window_height);
  gtk_widget_set_size_request(GTK_WIDGET(view), smallest_width, smallest_height);
  // The view stands in a stack, so that a message can take its place and the view lives on.
  GtkWidget* holder = gtk_stack_new();
  gtk_container_add(GTK_CONTAINER(holder), GTK_WIDGET(view));
  gtk_container_add(GTK_CONTAINER(window), holder);
  // The automation session ends by closing the view; the window goes with it.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer window) {
                     gtk_widget_destroy(GTK_WIDGET(window));
                   }),
                   window);

  // Stays empty without automation, and the GTK desktop is then used.
  std::shared_ptr<Desktop> desktop;
#ifdef SKEIN_AUTOMATION
  if (program.automation) desktop = automation_desktop(program);
#endif
  if (!desktop) desktop = make_gtk_desktop(GTK_WINDOW(window));
  // The page's calls and the handler for an ended web process dereference `program.app` unchecked,
  // so it must be set before the load below.
  program.app = make_app_handle(std::move(shared), make_page_events(view), std::move(desktop));

  std::string start = fmt::format("{}/index.html", page_origin);
  // The watch keeps its own copy of `start` to load again.
  watch_page_process(program, GTK_STACK(holder), start);
  webkit_web_view_load_uri(view, start.c_str());
  gtk_widget_show_all(window);
  return {};
}

}  // namespace skein
