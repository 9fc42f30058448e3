#pragma once
// A fresh folder for one test, removed with everything in it afterwards; and what tests of
// writing files ask of the file system.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace skein::test {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes the bytes as the file `name` in the folder (its parent folders made) and returns it.
  std::filesystem::path write(std::string_view name, std::span<const std::uint8_t> bytes) const;

 private:
  std::filesystem::path path_;
};

// The whole file as text, or as much as could be read.
std::string read_text(const std::filesystem::path& file);
// Writes the text as the whole file.
void write_text(const std::filesystem::path& file, std::string_view text);

// Runs `run` in a child process and returns the text it gives back. Permissions don't bind
// root, and CI runs as root: there the child first becomes the unprivileged user 65534, so the
// folders it must reach are the caller's to open to others. A child that can't drop its rights,
// throws or dies gives a text that says so, which no test expects.
std::string as_unprivileged_user(const std::function<std::string()>& run);
// The file's inode number, links followed: the same number means the same file.
std::uint64_t inode_of(const std::filesystem::path& path);

// A socket bound at `path`, so the name holds one as long as this lives; a test that can't make
// it throws.
class BoundSocket {
 public:
  explicit BoundSocket(const std::filesystem::path& path);
  ~BoundSocket();
  BoundSocket(const BoundSocket&) = delete;
  BoundSocket& operator=(const BoundSocket&) = delete;

 private:
  int fd_ = -1;
};

// Runs `body` in a child process as the user nobody when the test runs as root, for whom
// permission checks always pass, and as the test's own user otherwise; answers what `body`
// returned, or -1 when the child couldn't run it. Files the child must reach need rights for
// others.
int as_unprivileged(const std::function<int()>& body);

// A file system of its own, small enough to fill, for what a full or read-only disk does.
class SmallDisk {
 public:
  explicit SmallDisk(std::filesystem::path path) : path_(std::move(path)) {}
  const std::filesystem::path& path() const { return path_; }
  // Writes a file until the disk takes not one byte more.
  void fill() const;
  void make_read_only() const;
  // Fills the disk and calls `attempt` with "full", then makes it read-only and calls it with
  // "read-only": the two ways a disk refuses what is written to it.
  void full_then_read_only(const std::function<void(const std::string& state)>& attempt) const;

 private:
  std::filesystem::path path_;
};

// Runs `run` in a child process with a file system of `kib` KiB (a tmpfs) mounted on the empty
// folder `where`, in a user and mount namespace of the child's own, so any user, root or not,
// may make one; answers the text `run` gave, or one that says the child failed. The file system
// goes with the child.
std::string on_small_disk(const std::filesystem::path& where, std::size_t kib,
                          const std::function<std::string(const SmallDisk&)>& run);

}  // namespace skein::test
