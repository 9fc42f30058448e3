/*
 * Reloads the page when its web process ends, and gives up when the ends come too fast.
 * watch_page_process hangs a PageWatch on the view and connects the handler, which logs the end
 * and then either loads the start address or puts a label in the stack. A non-null `gone` marks
 * the given-up state: the handler then does nothing until bring_page_back removes the label and
 * loads again.
 */
#include "shell/page_process.h"

#include <chrono>
#include <deque>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "scan/activity.h"

namespace skein {

namespace {

using Clock = std::chrono::steady_clock;

// What the window says in place of a page that keeps ending.
constexpr std::string_view kPageGoneText =
    "Skeinview couldn't show its page. Start Skeinview again to bring it back: your places and "
    "designs are kept.";
constexpr std::string_view kPageAgainText = "Skeinview's page stopped and was started again.";

// Ends that come this close together are the page failing, not bad luck.
constexpr std::size_t kEndsToGiveUp = 3;
constexpr auto kEndsWindow = std::chrono::minutes(1);

// The view owns the watch and frees it when it goes; the program, stack and label are borrowed.
struct PageWatch {
  Program* program;
  GtkStack* holder;
  std::string start;
  // Oldest first, and at most kEndsToGiveUp of them once the handler has trimmed it.
  std::deque<Clock::time_point> ends;
  // The message in the view's place, while the page is given up.
  GtkWidget* gone = nullptr;
};

// The view keeps its watch, so a later start finds it through the program's view.
constexpr const char* kWatchKey = "skein-page-watch";

std::string_view how_it_ended(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "went over its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "was ended by the program";
  }
  // Reached for a reason the switch doesn't name.
  return "ended";
}

GtkWidget* show_page_gone(GtkStack* holder) {
  GtkWidget* text = gtk_label_new(std::string(kPageGoneText).c_str());
  GtkLabel* label = GTK_LABEL(text);
  gtk_label_set_line_wrap(label, TRUE);
  gtk_label_set_max_width_chars(label, 48);
  gtk_label_set_justify(label, GTK_JUSTIFY_CENTER);
  gtk_widget_set_halign(text, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(text, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_start(text, 24);
  gtk_widget_set_margin_end(text, 24);
  // A stack won't switch to a hidden child, so the label is shown first.
  gtk_widget_show(text);
  gtk_stack_add_named(holder, text, "page-gone");
  gtk_stack_set_visible_child(holder, text);
  return text;
}

void on_page_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                           gpointer data) {
  auto& watch = *static_cast<PageWatch*>(data);
  if (watch.gone) return;
  Clock::time_point now = Clock::now();
  watch.ends.push_back(now);
  while (watch.ends.size() > kEndsToGiveUp)
    watch.ends.pop_front();
  ActivityLog& log = *watch.program->app->shared->log;
  // With ends at 0, 50 and 70 s the span is 70 s and the page is loaded again; a fourth at 100 s
  // pushes out the first, the span from 50 to 100 s is within the minute, and the page is given
  // up.
  if (watch.ends.size() == kEndsToGiveUp && now - watch.ends.front() <= kEndsWindow) {
    activity_push(
        log, ActivityCategory::Errors, ActivityLevel::Error,
        fmt::format("the page's web process {}, end {} within {} s; the page is not "
                    "loaded again",
                    how_it_ended(reason), kEndsToGiveUp, std::chrono::seconds(kEndsWindow).count()),
        std::string(kPageGoneText));
    watch.gone = show_page_gone(watch.holder);
    return;
  }
  activity_push(
      log, ActivityCategory::Errors, ActivityLevel::Error,
      fmt::format("the page's web process {}; the page is loaded again", how_it_ended(reason)),
      std::string(kPageAgainText));
  webkit_web_view_load_uri(view, watch.start.c_str());
}

}  // namespace

void watch_page_process(Program& program, GtkStack* holder, std::string start) {
  auto* watch = new PageWatch{&program, holder, std::move(start), {}};
  // A second call for the same view would free this watch while the first handler still points to
  // it, so call it once per view.
  g_object_set_data_full(G_OBJECT(program.view), kWatchKey, watch,
                         [](gpointer data) { delete static_cast<PageWatch*>(data); });
  g_signal_connect(program.view, "web-process-terminated", G_CALLBACK(on_page_process_ended),
                   watch);
}

void bring_page_back(Program& program) {
  if (!program.view) return;
  auto* watch = static_cast<PageWatch*>(g_object_get_data(G_OBJECT(program.view), kWatchKey));
  if (!watch || !watch->gone) return;
  // A fresh start for the page: the ends before it no longer count towards giving up.
  watch->ends.clear();
  // Clearing `gone` makes the handler act on ends again; destroying the label takes it out of the
  // stack and frees its name for another time.
  gtk_widget_destroy(std::exchange(watch->gone, nullptr));
  gtk_stack_set_visible_child(watch->holder, GTK_WIDGET(program.view));
  webkit_web_view_load_uri(program.view, watch->start.c_str());
}

}  // namespace skein
