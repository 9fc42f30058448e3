#include "app/src/main/shell/application.h"

#include <gtk/gtk.h>
#include <locale.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

#include "app/src/main/app_info.h"
#include "app/src/main/commands.h"
#include "app/src/main/setup.h"
#include "app/src/main/shell/gobject_ptr.h"
#include "app/src/main/shell/program.h"
#include "app/src/main/shell/window.h"

namespace skein {

namespace {

void print_start_failure(std::string_view reason) {
  std::string line = fmt::format("{}{}\n", start_failure, reason);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void present(GApplication* application) {
  if (GtkWindow* window = gtk_application_get_active_window(GTK_APPLICATION(application)))
    gtk_window_present(window);
}

// The program's own start: the shared state, the window on the page and the first look.
void set_up(Program& program, GtkApplication* application) {
  std::shared_ptr<Shared> shared = set_up_shared(program.data_dir, program.args);
  if (auto opened = open_window(program, application, std::move(shared)); !opened) {
    print_start_failure(opened.error());
    program.exit_status = 1;
    g_application_quit(G_APPLICATION(application));
    return;
  }
  start_scan(*program.app);
}

void on_activate(GtkApplication* application, gpointer data) {
  auto& program = *static_cast<Program*>(data);
  if (!program.data_dir.empty()) {
    present(G_APPLICATION(application));
    return;
  }
  auto data_dir = choose_data_folder();
  if (!data_dir) {
    print_start_failure(data_dir.error());
    program.exit_status = 1;
    g_application_quit(G_APPLICATION(application));
    return;
  }
  program.data_dir = data_dir.value();
  set_up(program, application);
}

}  // namespace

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
  GObjectPtr<GtkApplication> application(
      gtk_application_new(std::string(app_identifier).c_str(), G_APPLICATION_NON_UNIQUE));
  g_signal_connect(application.get(), "activate", G_CALLBACK(on_activate), &program);
  // The arguments are the set-up's to read, so the toolkit is given none of them.
  std::string own_path = program.args.empty() ? std::string("skeinview") : program.args.front();
  char* argv[] = {own_path.data(), nullptr};
  int status = g_application_run(G_APPLICATION(application.get()), 1, argv);
  return program.exit_status != 0 ? program.exit_status : status;
}

}  // namespace skein
