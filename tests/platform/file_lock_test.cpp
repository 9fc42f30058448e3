/*
 * Checks that a file lock has one holder at a time and is free again once that holder lets go, is
 * killed, or has started another program that outlives the lock. Each test locks a file in its own
 * scratch folder and then probes it with a second attempt. An attempt has three outcomes: an
 * error, success with an empty value when someone else holds the lock, or success with the lock
 * itself.
 */
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kit/files.h"

extern char** environ;

namespace skein {
namespace {

namespace fs = std::filesystem;

// A lock won here is released on return, so a probe never keeps the file from the next one.
bool taken(const fs::path& file) {
  auto lock = try_lock_file(file);
  EXPECT_TRUE(lock.ok()) << lock.error().text();
  return lock.ok() && lock->has_value();
}

TEST(FileLock, OneHolderAtATimeAndFreeWhenItGoes) {
  test::ScratchDir dir;
  const fs::path file = dir.path() / "lock";
  {
    auto first = try_lock_file(file);
    ASSERT_TRUE(first.ok()) << first.error().text();
    ASSERT_TRUE(first->has_value());
    // Another open of the same file, even in this process, is another claimant.
    EXPECT_FALSE(taken(file));
    FileLock moved = std::move(**first);
    // Destroying the moved-from lock must not release what the new owner holds.
    first->reset();
    EXPECT_FALSE(taken(file));
  }
  EXPECT_TRUE(taken(file));
  // The file is only a place to hang the lock on.
  EXPECT_EQ(fs::file_size(file), 0u);
}

TEST(FileLock, AHolderThatIsKilledLeavesItFree) {
  test::ScratchDir dir;
  const fs::path file = dir.path() / "lock";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    auto lock = try_lock_file(file);
    char said = lock.ok() && lock->has_value() ? 'y' : 'n';
    (void)!::write(ready[1], &said, 1);
    for (;;)
      ::pause();
  }
  ::close(ready[1]);
  char said = 0;
  // Waits until the child has tried for the lock, so the probe below can't get there first.
  ASSERT_EQ(::read(ready[0], &said, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(said, 'y');
  EXPECT_FALSE(taken(file));
  ::kill(holder, SIGKILL);
  // The signal only asks for the end; waiting makes sure the process is gone, and its descriptors
  // with it, before the next probe.
  ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
  EXPECT_TRUE(taken(file));
}

TEST(FileLock, AProgramStartedByTheHolderDoesntKeepIt) {
  test::ScratchDir dir;
  const fs::path file = dir.path() / "lock";
  pid_t child = -1;
  {
    auto lock = try_lock_file(file);
    ASSERT_TRUE(lock.ok() && lock->has_value());
    char sleep_path[] = "/bin/sleep";
    char seconds[] = "60";
    char* argv[] = {sleep_path, seconds, nullptr};
    // Started while the lock is held: a descriptor passed on to the new program would keep the
    // file locked after the block ends.
    ASSERT_EQ(::posix_spawn(&child, sleep_path, nullptr, nullptr, argv, environ), 0);
  }
  // The holder let go while the program it started still runs.
  EXPECT_TRUE(taken(file));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST(FileLock, AFileThatCantBeMadeIsAnError) {
  test::ScratchDir dir;
  // The lock file may be created, but not the folder it belongs in.
  auto lock = try_lock_file(dir.path() / "missing" / "lock");
  ASSERT_FALSE(lock.ok());
  EXPECT_EQ(lock.error().code, ENOENT);
}

}  // namespace
}  // namespace skein
