/*
 * Gives the backend file dialogs, an opener for addresses and a way to show a file in its folder.
 * A dialog is asked for on a task thread, which posts the work to the main loop and waits on a
 * future, and the response handler there fulfils the promise. The two threads share only the
 * pending answer, which is reference-counted so that it outlives whichever side ends first.
 * Showing a file tries the file manager over the session bus and then falls back to opening the
 * parent folder.
 */
#include "shell/gtk_desktop.h"

#include <future>

#include <fmt/format.h>

#include "shell/main_loop.h"

namespace skein {

namespace fs = std::filesystem;

namespace {

struct DialogSettings {
  GtkFileChooserAction action;
  std::string title;
  std::string accept;
  std::string suggested_name;
  std::string filter_name;
  std::vector<std::string> patterns;
};

// The promise may be set only once. If the last holder goes without setting it, the waiting future
// throws, which `ask` turns into no choice.
struct PendingDialog {
  std::promise<std::optional<fs::path>> answer;
  bool answered = false;
};

class GtkDesktop final : public Desktop {
 public:
  // A weak reference doesn't keep the window alive and reads as null once the window is gone.
  explicit GtkDesktop(GtkWindow* parent) { g_weak_ref_init(&parent_, parent); }
  ~GtkDesktop() override { g_weak_ref_clear(&parent_); }

  std::optional<fs::path> pick_folder() override {
    return ask({GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                std::string(kPlacePickerTitle),
                "_Add",
                {},
                {},
                {}});
  }

  std::optional<fs::path> pick_save_path(const SaveDialog& dialog) override {
    return ask({GTK_FILE_CHOOSER_ACTION_SAVE, dialog.title, "_Save", dialog.suggested_name,
                dialog.filter_name, dialog.patterns});
  }

  Result<void> open_uri(const std::string& uri) override {
    g_autoptr(GError) error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
      return fail(error ? std::string(error->message) : "the address couldn't be opened");
    return {};
  }

  // Runs on a task thread: the call to the file manager may wait for it a while.
  Result<void> show_item(const fs::path& file) override {
    g_autoptr(GFile) item = g_file_new_for_path(file.c_str());
    g_autofree char* uri = g_file_get_uri(item);
    const char* uris[] = {uri, nullptr};
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus) {
      // "(^ass)" packs the null-terminated list of addresses and an empty startup id. The wait
      // ends after 5000 milliseconds, and an error or a timeout gives null, which leads to the
      // folder below.
      g_autoptr(GVariant) answer = g_dbus_connection_call_sync(
          bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
          "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
          G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      if (answer) return {};
    }
    // Without a file manager that selects files, its folder is the next best thing.
    g_autoptr(GFile) folder = g_file_new_for_path(file.parent_path().c_str());
    g_autofree char* folder_uri = g_file_get_uri(folder);
    return open_uri(folder_uri);
  }

 private:
  // Waits on the calling task thread while the main loop runs the dialog; the loop is never
  // blocked and no nested loop runs.
  std::optional<fs::path> ask(DialogSettings settings) {
    // The thread that runs the main loop would wait here for a dialog only it can show, and never
    // wake, so it gets no choice at once.
    if (g_main_context_is_owner(g_main_context_default())) return std::nullopt;
    auto pending = std::make_shared<PendingDialog>();
    auto answer = pending->answer.get_future();
    on_main_loop([this, settings = std::move(settings), pending] { show(settings, pending); });
    try {
      return answer.get();
    } catch (const std::future_error&) {
      return std::nullopt;  // the dialog went away unanswered, as the program closed
    }
  }

  void show(const DialogSettings& settings, std::shared_ptr<PendingDialog> pending) {
    // Takes a strong reference for the length of this call, or null when the window has gone, and
    // then the dialog has no parent.
    g_autoptr(GtkWindow) parent = GTK_WINDOW(g_weak_ref_get(&parent_));
    // Released in its response handler, when the user has answered.
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        settings.title.c_str(), parent, settings.action, settings.accept.c_str(), "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (settings.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      if (!settings.suggested_name.empty())
        gtk_file_chooser_set_current_name(chooser, settings.suggested_name.c_str());
    }
    if (!settings.patterns.empty()) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, settings.filter_name.c_str());
      for (const auto& pattern : settings.patterns)
        gtk_file_filter_add_pattern(filter, pattern.c_str());
      gtk_file_chooser_add_filter(chooser, filter);
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // The signal connection owns this heap copy and deletes it when the handler is torn down. If
    // no response came, that can drop the last hold on the promise and so wake the waiting thread.
    auto* held = new std::shared_ptr<PendingDialog>(std::move(pending));
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkNativeDialog* self, gint response, gpointer data) {
          auto& waiting = *static_cast<std::shared_ptr<PendingDialog>*>(data);
          std::optional<fs::path> chosen;
          // Cancelling or closing leaves `chosen` empty, as does a choice that has no local path.
          if (response == GTK_RESPONSE_ACCEPT) {
            g_autofree char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(self));
            if (name) chosen = fs::path(name);
          }
          // Setting the promise a second time would throw, so only the first response counts.
          if (!waiting->answered) {
            waiting->answered = true;
            waiting->answer.set_value(std::move(chosen));
          }
          // Gives back the reference taken at creation. It comes last because it can lead to the
          // deletion of what `waiting` refers to.
          g_object_unref(self);
        }),
        held,
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<PendingDialog>*>(data); },
        GConnectFlags(0));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }

  GWeakRef parent_;
};

}  // namespace

std::shared_ptr<Desktop> make_gtk_desktop(GtkWindow* parent) {
  return std::make_shared<GtkDesktop>(parent);
}

}  // namespace skein
