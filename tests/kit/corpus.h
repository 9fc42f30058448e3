#pragma once
// The folder of real design files the corpus tests read, named by the build (SKEIN_CORPUS_DIR).

#include <filesystem>
#include <string>

namespace skein::test {

inline std::filesystem::path corpus_dir() {
  return SKEIN_CORPUS_DIR;
}

// Why a corpus test skips: the folder it looked for, and how to give it.
inline std::string no_corpus(const std::filesystem::path& looked_for) {
  return "the corpus folder " + looked_for.string() +
         " is absent; configure with -DSKEIN_CORPUS_DIR=<folder> to run this test";
}

// The public SVG test cases (SKEIN_SVG_SUITE_DIR): each case's .svg beside its reference .png.
inline std::filesystem::path svg_suite_dir() {
  return SKEIN_SVG_SUITE_DIR;
}

inline std::string no_svg_suite(const std::filesystem::path& looked_for) {
  return "the SVG test suite folder " + looked_for.string() +
         " is absent; configure with -DSKEIN_SVG_SUITE_DIR=<folder> to run this test";
}

}  // namespace skein::test
