/*
 * Sends commands to the table by name and raw argument text and checks what comes back through the
 * reply: which names are known, how unreadable arguments are reported, what runs on the calling
 * thread and what is handed to start_thread. TestApp's call gives the reply to look at, and its
 * answer gives the answer itself. Where timing or failure matters, a test puts its own function in
 * handle.start_thread or passes its own Reply.
 */
#include "backend/command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "build_settings.h"
#include "kit/app.h"

namespace skein {
namespace {

using test::RecordingReply;
using test::TestApp;
using Kind = RecordingReply::Answer::Kind;

// A name belongs in one of these two lists only. The bytes payload test expects an error for the
// names here and a value for those in the other list, and the event loop test calls both lists
// joined together.
constexpr const char* kWithArguments[] = {
    "remove_place", "picture",        "save_picture", "open_in_corvane",
    "unzip_here",   "show_in_folder", "open_doc",     "open_site",
};
constexpr const char* kWithoutArguments[] = {
    "state", "rescan", "add_place", "activity", "version", "is_developer_build",
};

// A name has to match exactly: a capital, a trailing space or newline, or a hyphen for an
// underscore makes it unknown. handle_command then returns false and leaves the reply untouched,
// so answering falls to its caller.
TEST(CommandTable, OtherNamesAreLeftUnanswered) {
  TestApp app;
  for (const char* name : {"State", "state ", "", "Version", "remove-place", "open_in_corvane\n"}) {
    auto reply = std::make_shared<RecordingReply>();
    EXPECT_FALSE(handle_command(app.handle, {name, "{}", reply})) << name;
    EXPECT_TRUE(reply->answers().empty()) << name;
  }
  EXPECT_EQ(not_found_text("State"), "Command State not found");
  EXPECT_EQ(activity_size(*app.shared().log), 0u);
}

// The kind of fault decides the wording. Text that isn't JSON and a top-level array count as
// having no keys, so the key is missing. For size, -1 and 4294967296 are integers out of range and
// give an invalid value, while 1.5 and "256" give an invalid type. With inner 7 and size "x" both
// bad, only inner is named. A null is refused for path, though inner takes one.
TEST(CommandTable, ArgumentErrorsNameTheFirstKeyThatCantBeRead) {
  struct Case {
    const char* name;
    const char* args;
    const char* error;
  } cases[] = {
      {"remove_place", "{}",
       "invalid args `path` for command `remove_place`: command remove_place missing required "
       "key path"},
      {"remove_place", "[\"/a\"]",
       "invalid args `path` for command `remove_place`: command remove_place missing required "
       "key path"},
      {"remove_place", "not json",
       "invalid args `path` for command `remove_place`: command remove_place missing required "
       "key path"},
      {"remove_place", R"({"path":5})",
       "invalid args `path` for command `remove_place`: invalid type: integer `5`, expected a "
       "string"},
      {"remove_place", R"({"path":null})",
       "invalid args `path` for command `remove_place`: invalid type: null, expected a string"},
      {"picture", R"({"path":"/a.pes","size":-1})",
       "invalid args `size` for command `picture`: invalid value: integer `-1`, expected a whole "
       "number from 0 to 4294967295"},
      {"picture", R"({"path":"/a.pes","size":1.5})",
       "invalid args `size` for command `picture`: invalid type: floating point `1.5`, expected "
       "a whole number from 0 to 4294967295"},
      {"picture", R"({"path":"/a.pes","size":4294967296})",
       "invalid args `size` for command `picture`: invalid value: integer `4294967296`, expected "
       "a whole number from 0 to 4294967295"},
      {"picture", R"({"path":"/a.pes","size":"256"})",
       "invalid args `size` for command `picture`: invalid type: string \"256\", expected a "
       "whole number from 0 to 4294967295"},
      {"picture", R"({"path":"/a.pes"})",
       "invalid args `size` for command `picture`: command picture missing required key size"},
      {"picture", R"({"path":"/a.zip","inner":7,"size":"x"})",
       "invalid args `inner` for command `picture`: invalid type: integer `7`, expected a string "
       "or null"},
      {"save_picture", R"({"inner":"a.pes"})",
       "invalid args `path` for command `save_picture`: command save_picture missing required "
       "key path"},
      {"open_doc", R"({"path":5})",
       "invalid args `path` for command `open_doc`: invalid type: integer `5`, expected a "
       "string"},
      {"open_doc", R"({"path":"/a.zip","entry":["x"]})",
       "invalid args `entry` for command `open_doc`: invalid type: array, expected a string"},
      {"open_in_corvane", R"({"paths":["/a.pes",3],"add":true})",
       "invalid args `paths` for command `open_in_corvane`: invalid type: integer `3`, expected "
       "a string"},
      {"open_in_corvane", R"({"paths":{"a":1},"add":true})",
       "invalid args `paths` for command `open_in_corvane`: invalid type: map, expected a list "
       "of strings"},
      {"open_in_corvane", R"({"paths":[],"add":"yes"})",
       "invalid args `add` for command `open_in_corvane`: invalid type: string \"yes\", expected "
       "a boolean"},
      {"open_in_corvane", R"({"paths":[],"add":1})",
       "invalid args `add` for command `open_in_corvane`: invalid type: integer `1`, expected a "
       "boolean"},
      {"open_in_corvane", R"({"paths":[]})",
       "invalid args `add` for command `open_in_corvane`: command open_in_corvane missing "
       "required key add"},
      {"unzip_here", R"({"path":true})",
       "invalid args `path` for command `unzip_here`: invalid type: boolean `true`, expected a "
       "string"},
      {"show_in_folder", R"({"file":"/a.pes"})",
       "invalid args `path` for command `show_in_folder`: command show_in_folder missing "
       "required key path"},
      {"open_site", R"({"url":-2.5e3})",
       "invalid args `url` for command `open_site`: invalid type: floating point `-2500`, "
       "expected a string"},
  };
  // The one place is the path in the array case above, so reading that array by position would
  // remove it and fail the size check below.
  TestApp app({"/a"});
  for (const auto& c : cases) {
    auto answer = app.answer(c.name, c.args);
    EXPECT_EQ(answer.kind, Kind::Error) << c.name << " " << c.args;
    EXPECT_EQ(answer.text, c.error) << c.name << " " << c.args;
  }
  // Nothing ran: no place went, nothing was shown, opened or logged.
  EXPECT_EQ(app.shared().places.size(), 1u);
  EXPECT_TRUE(app.desktop->shown().empty());
  EXPECT_TRUE(app.desktop->opened().empty());
  EXPECT_TRUE(app.desktop->save_dialogs().empty());
  EXPECT_EQ(activity_size(*app.shared().log), 0u);
  EXPECT_FALSE(std::filesystem::exists(app.data.path() / "places.json"));
}

// Passing std::nullopt for the arguments stands for a bytes payload, which has no keys to look up.
TEST(CommandTable, ABytesPayloadIsRefusedAtTheFirstArgument) {
  TestApp app;
  for (const char* name : kWithArguments) {
    auto answer = app.answer(name, std::nullopt);
    // The key each command reads first. A new command that starts with another key needs a branch
    // here.
    std::string key = std::string_view(name) == "open_in_corvane" ? "paths"
                      : std::string_view(name) == "open_site"     ? "url"
                                                                  : "path";
    EXPECT_EQ(answer.kind, Kind::Error) << name;
    EXPECT_EQ(answer.text, fmt::format("invalid args `{}` for command `{}`: command {} expected a "
                                       "value for key {} but the IPC call used a bytes payload",
                                       key, name, name, key));
  }
  // A command that reads nothing runs as usual.
  for (const char* name : kWithoutArguments) {
    auto answer = app.answer(name, std::nullopt);
    EXPECT_EQ(answer.kind, Kind::Value) << name;
  }
}

// The edges of what is accepted: size 0 and 4294967295, inner null or left out, an empty list, an
// empty path and a key that isn't read. A command may still fail for reasons of its own, so only
// the prefix of an argument error is ruled out.
TEST(CommandTable, ReadableArgumentsReachTheCommand) {
  struct Case {
    const char* name;
    const char* args;
  } cases[] = {
      {"picture", R"({"path":"/a.pes","size":0})"},
      {"picture", R"({"path":"/a.pes","inner":null,"size":4294967295})"},
      {"picture", R"({"path":"/a.zip","inner":"x/a.pes","size":256,"other":[1]})"},
      {"open_in_corvane", R"({"paths":[],"add":false})"},
      {"open_in_corvane", R"({"paths":["/a.pes","/b.pes"],"add":true})"},
      {"open_doc", R"({"path":"/a.zip","entry":"readme.txt"})"},
      {"unzip_here", R"({"path":"/a.zip"})"},
      {"show_in_folder", R"({"path":"/a.pes"})"},
      {"save_picture", R"({"path":"/a.pes"})"},
      {"remove_place", R"({"path":""})"},
  };
  TestApp app;
  for (const auto& c : cases) {
    auto answer = app.answer(c.name, c.args);
    EXPECT_FALSE(answer.text.starts_with("invalid args")) << c.name << " " << answer.text;
  }
}

TEST(CommandTable, KeysACommandDoesntReadChangeNothing) {
  TestApp app;
  auto answer = app.answer("version", R"({"developer":true,"x":[1,2]})");
  EXPECT_EQ(answer.kind, Kind::Value);
  EXPECT_EQ(answer.text, fmt::format("\"{}\"", build_version));
}

TEST(CommandTable, OnlyWhatReadsTheSharedStateAnswersOnTheEventLoop) {
  TestApp app({"/p"});
  std::deque<std::function<void()>> pending;
  // Work is kept here instead of run, so whatever a command hands to a thread stays undone until
  // the loop further down.
  app.handle.start_thread = [&](std::function<void()> work) { pending.push_back(std::move(work)); };
  // rescan belongs here because it answers before its look is made: the walk count is still 0
  // after all the calls.
  const std::set<std::string_view> at_once{"rescan", "activity", "version", "is_developer_build"};
  std::vector<std::pair<std::string, std::shared_ptr<RecordingReply>>> calls;
  std::vector<const char*> names(std::begin(kWithArguments), std::end(kWithArguments));
  names.insert(names.end(), std::begin(kWithoutArguments), std::end(kWithoutArguments));
  for (const char* name : names) {
    calls.emplace_back(name, app.call(name, "{}"));
    // count gives 1 for a name in at_once and 0 for the others, which is the number of answers due
    // by now. A missing argument makes no difference: that error too comes only once the task
    // runs.
    EXPECT_EQ(calls.back().second->answers().size(), at_once.count(name)) << name;
  }
  // Nothing a task does has happened: no dialog, no look, nothing logged or written.
  EXPECT_EQ(app.desktop->folder_picks(), 0);
  EXPECT_EQ(app.gate->walks(), 0);
  EXPECT_EQ(activity_size(*app.shared().log), 0u);
  EXPECT_FALSE(std::filesystem::exists(app.data.path() / "places.json"));

  // Each piece of work is taken off the queue before it runs, because it may start another, which
  // is pushed onto the same queue. Looping until the queue is empty runs those as well.
  while (!pending.empty()) {
    auto work = std::move(pending.front());
    pending.pop_front();
    work();
  }
  for (const auto& [name, reply] : calls)
    EXPECT_EQ(reply->answers().size(), 1u) << name;
  // A task reads its arguments where it runs.
  auto save =
      std::find_if(calls.begin(), calls.end(), [](auto& c) { return c.first == "save_picture"; });
  EXPECT_EQ(save->second->answers()[0].text,
            "invalid args `path` for command `save_picture`: command save_picture missing "
            "required key path");
  auto add =
      std::find_if(calls.begin(), calls.end(), [](auto& c) { return c.first == "add_place"; });
  EXPECT_EQ(add->second->answers()[0].text, "null");  // the picker was cancelled
}

// The exception from start_thread must not reach the caller of the command. It becomes the one
// answer, worded "couldn't start" to tell it from a command that ran and failed.
TEST(CommandTable, ATaskThatCantStartIsAnsweredOnce) {
  TestApp app;
  app.handle.start_thread = [](std::function<void()>) {
    throw std::runtime_error("no threads left");
  };
  auto reply = app.call("add_place");
  auto answers = reply->answers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].kind, Kind::Error);
  EXPECT_EQ(answers[0].text, "command add_place couldn't start: no threads left");
}

TEST(CommandTable, ACommandThatThrowsIsAnsweredWithAnError) {
  TestApp app;
  // The hook runs while the folder dialog is open, so the exception arises in the middle of the
  // command. Reading the answers with no wait relies on TestApp running the task before call
  // returns.
  app.desktop->while_dialog_open([] { throw std::runtime_error("the dialog broke"); });
  auto answers = app.call("add_place")->answers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].kind, Kind::Error);
  EXPECT_EQ(answers[0].text, "command add_place failed: the dialog broke");
}

// A reply that answers once and then throws, as a shell whose channel broke might.
class ThrowingReply final : public Reply {
 public:
  void value(std::string) override { answer(); }
  void bytes(std::vector<std::uint8_t>) override { answer(); }
  void error(std::string) override { answer(); }
  int answers = 0;

 private:
  // Counts before throwing, so an attempt that fails is still seen. An error sent after a failed
  // value would bring the count to 2.
  void answer() {
    answers += 1;
    throw std::runtime_error("the channel is gone");
  }
};

// A throw from the reply must not be handled like a throw from the command, or the error would go
// out on the same broken channel. version answers on the calling thread, so the count is final
// when handle_command returns.
TEST(CommandTable, AChannelThatThrowsIsNotAnsweredTwice) {
  TestApp app;
  auto reply = std::make_shared<ThrowingReply>();
  EXPECT_TRUE(handle_command(app.handle, {"version", "{}", reply}));
  EXPECT_EQ(reply->answers, 1);
}

}  // namespace
}  // namespace skein
