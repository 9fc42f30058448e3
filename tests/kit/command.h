#pragma once
// Running one of the project's tools from a test, as a person would from a shell.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

namespace skein::test {

// The command's standard output; a command that exits other than 0 fails the test.
inline std::string run_command(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe))
    out.append(buf.data(), n);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

// The path in single quotes, for a shell command line.
inline std::string shell_quoted(const std::filesystem::path& p) {
  // Appended rather than "'" + text: GCC 12 at -O3 sees a false overlap in that (-Wrestrict).
  std::string quoted = "'";
  quoted += p.native();
  quoted += '\'';
  return quoted;
}

}  // namespace skein::test
