#include "shell/application.h"

#include <gtk/gtk.h>
#include <locale.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "backend/app_info.h"
#include "backend/commands.h"
#include "backend/setup.h"
#include "platform/paths.h"
#include "shell/main_loop.h"
#include "shell/page_process.h"
#include "shell/program.h"
#include "shell/window.h"

namespace skein {

namespace {

namespace fs = std::filesystem;

void print_start_failure(std::string_view reason) {
  std::string line = fmt::format("{}{}\n", start_failure, reason);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void present(GApplication* application) {
  if (GtkWindow* window = gtk_application_get_active_window(GTK_APPLICATION(application)))
    gtk_window_present(window);
}

// The owner's own start: the shared state, the window on the page and the first look.
int set_up(Program& program, GtkApplication* application) {
  std::shared_ptr<Shared> shared = set_up_shared(program.data_dir, program.args);
  if (auto opened = open_window(program, application, std::move(shared)); !opened) {
    print_start_failure(opened.error());
    program.exit_status = 1;
    g_application_quit(G_APPLICATION(application));
    return 1;
  }
  start_scan(*program.app);
  return 0;
}

// A later start on this data folder: its folders are looked at and added off the main loop,
// since a folder on a sleeping network drive can take long to answer. The later start ends
// when its folders are in and the window is in front.
void take_handed_places(Program& program, GApplication* application,
                        GApplicationCommandLine* line) {
  if (!program.app) return;  // the set-up failed and the program is ending
  // The message of a page that kept ending tells the user to start again, which shows it anew.
  bring_page_back(program);
  int argc = 0;
  g_auto(GStrv) argv = g_application_command_line_get_arguments(line, &argc);
  std::vector<std::string> args(argv, argv + argc);
  const char* cwd = g_application_command_line_get_cwd(line);
  auto waiting = main_loop_owned(G_APPLICATION_COMMAND_LINE(g_object_ref(line)),
                                 unref_object<GApplicationCommandLine>);
  auto held = main_loop_owned(G_APPLICATION(g_object_ref(application)), unref_object<GApplication>);
  const AppHandle& app = *program.app;
  try {
    app.start_thread([app, args = std::move(args), from = fs::path(cwd ? cwd : ""), waiting, held] {
      add_handed_places(app, args, from);
      on_main_loop([waiting, held] { present(held.get()); });
    });
  } catch (...) {
    g_application_command_line_set_exit_status(line, 1);
    present(application);
  }
}

int on_command_line(GApplication* application, GApplicationCommandLine* line, gpointer data) {
  auto& program = *static_cast<Program*>(data);
  if (!g_application_command_line_get_is_remote(line))
    return set_up(program, GTK_APPLICATION(application));
  take_handed_places(program, application, line);
  return 0;
}

// Asked by the desktop to show itself, as a launcher may: a start as well.
void on_activate(GApplication* application, gpointer data) {
  auto& program = *static_cast<Program*>(data);
  if (program.app) bring_page_back(program);
  present(application);
}

std::optional<FileLock> claim_again(const fs::path& data_dir) {
  auto claim = claim_data_folder(data_dir);
  if (!claim) return std::nullopt;
  return std::move(claim).value();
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

  auto data_dir = choose_data_folder();
  if (!data_dir) {
    print_start_failure(data_dir.error());
    return 1;
  }
  // The lock decides who owns the folder, whatever bus a start is on; it outlives everything
  // below. The bus only carries a later start's arguments to the owner.
  auto claim = claim_data_folder(data_dir.value());
  if (!claim) {
    print_start_failure(claim.error());
    return 1;
  }
  std::optional<FileLock> lock = std::move(claim).value();

  Program program;
  program.args = std::move(args);
  program.data_dir = data_dir.value();
#ifdef SKEIN_AUTOMATION
  program.automation =
      std::find(program.args.begin(), program.args.end(), "--automation") != program.args.end();
#endif

  // Only the folder's owner asks to replace the program named for it on the bus: one that holds
  // the name without the lock is on its way out.
  auto flags =
      GApplicationFlags(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_ALLOW_REPLACEMENT |
                        (lock ? G_APPLICATION_REPLACE : G_APPLICATION_DEFAULT_FLAGS));
  std::string id = application_id(program.data_dir);
  g_autoptr(GtkApplication) application = gtk_application_new(id.c_str(), flags);
  g_signal_connect(application, "command-line", G_CALLBACK(on_command_line), &program);
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), &program);
  GApplication* app = G_APPLICATION(application);
  g_autoptr(GError) error = nullptr;
  if (!g_application_register(app, nullptr, &error)) {
    print_start_failure(error ? error->message : "the application couldn't be registered");
    return 1;
  }
  bool remote = g_application_get_is_remote(app);
  if (!remote && !lock) {
    // Nobody on this bus owns the folder: its owner runs on another, or has just ended.
    lock = claim_again(program.data_dir);
    if (!lock) {
      print_start_failure(
          fmt::format("another Corvane Skeinview is using its data folder {} and can't be reached "
                      "from here",
                      path_text(program.data_dir)));
      return 1;
    }
  }
  if (remote && lock) {
    print_start_failure(
        fmt::format("a program that no longer owns the data folder {} wouldn't "
                    "give way on the session bus",
                    path_text(program.data_dir)));
    return 1;
  }

  // The arguments go to the command line signal untouched: the application reads no options.
  std::vector<char*> argv;
  for (std::string& arg : program.args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  int status = g_application_run(app, int(argv.size() - 1), argv.data());
  if (remote && status != 0)
    print_start_failure(
        fmt::format("the Corvane Skeinview running on the data folder {} didn't "
                    "take this start's places",
                    path_text(program.data_dir)));
  return program.exit_status != 0 ? program.exit_status : status;
}

}  // namespace skein
