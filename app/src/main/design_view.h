#pragma once
// What the page is told about the index: one item per shown record, grouped into designs, and
// the places and scan flag beside them. Built afresh from the records on every call.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace skein {

// One shown record as the page sees it. Field order is the order of the keys in the answer.
struct DesignView {
  std::string id;
  std::string path;
  std::optional<std::string> inner;
  bool zipped = false;
  std::string zip_name;
  std::vector<std::string> formats;
  std::vector<std::string> letters;
  std::vector<std::string> styles;
  std::vector<std::string> docs;
  std::string kind;  // "design", "artwork", "alphabet" or "listed"
  std::string program;
  bool working = false;
  bool opens = true;
  std::string group;  // set by the grouping
  bool primary = true;
  std::uint64_t pack = 0;
  std::uint64_t fingerprint = 0;  // 0: none; written as 16 hexadecimal digits otherwise
  std::vector<std::string> also_at;
  std::string name;
  std::string folder;
  std::string format;  // upper case
  std::uint64_t bytes = 0;
  std::optional<std::string> thumb;  // the cached picture's file name
  float width_mm = 0;
  float height_mm = 0;
  std::vector<std::uint32_t> colors;  // 0xRRGGBB, written "#rrggbb"
  std::vector<std::string> threads;
  std::uint64_t stitches = 0;
  std::uint64_t color_stops = 0;
  std::uint64_t trims = 0;
  bool stand_in = false;
  std::vector<bool> stand_ins;
  std::uint64_t shapes = 0;
  bool gradients = false;
  bool text = false;

  bool operator==(const DesignView&) const = default;
};

struct StateView {
  std::vector<std::string> places;
  std::vector<DesignView> designs;
  std::uint64_t not_shown = 0;
  bool scanning = false;
};

}  // namespace skein
