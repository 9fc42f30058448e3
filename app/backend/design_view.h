#pragma once
// What the page is told about the index: one item per shown record, grouped into designs, and
// the places and scan flag beside them. Built afresh from the records on every call.

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <vector>

#include "scan/found_kind.h"

namespace skein {

// One shown record as the page sees it. Field order is the order of the keys in the answer.
// Its texts and lists take their memory from the resource it is made with: the state answer
// makes tens of thousands at once from one arena, and frees them at once.
struct DesignView {
  using Text = std::pmr::string;
  using Texts = std::pmr::vector<std::pmr::string>;

  DesignView() = default;
  explicit DesignView(std::pmr::memory_resource* memory)
      : id(memory),
        path(memory),
        zip_name(memory),
        formats(memory),
        letters(memory),
        styles(memory),
        docs(memory),
        program(memory),
        group(memory),
        also_at(memory),
        name(memory),
        folder(memory),
        format(memory),
        colors(memory),
        threads(memory),
        stand_ins(memory) {}

  Text id;
  Text path;
  std::optional<Text> inner;
  bool zipped = false;
  Text zip_name;
  Texts formats;
  Texts letters;
  Texts styles;
  Texts docs;
  FoundKind kind = FoundKind::Unknown;  // never Unknown once made from a record
  Text program;
  bool working = false;
  bool opens = true;
  Text group;  // set by the grouping
  bool primary = true;
  std::uint64_t pack = 0;
  std::uint64_t fingerprint = 0;  // 0: none; written as 16 hexadecimal digits otherwise
  Texts also_at;
  Text name;
  Text folder;
  Text format;  // upper case
  std::uint64_t bytes = 0;
  std::optional<Text> thumb;  // the cached picture's file name
  float width_mm = 0;
  float height_mm = 0;
  std::pmr::vector<std::uint32_t> colors;  // 0xRRGGBB, written "#rrggbb"
  Texts threads;
  std::uint64_t stitches = 0;
  std::uint64_t color_stops = 0;
  std::uint64_t trims = 0;
  bool stand_in = false;
  std::pmr::vector<bool> stand_ins;
  std::uint64_t shapes = 0;
  bool gradients = false;
  bool text = false;
};

struct StateView {
  // Declared first, so that they outlive the items made from them: the memory the items' texts
  // are taken from first, and what takes them from it.
  std::unique_ptr<std::byte[]> arena;
  std::size_t arena_bytes = 0;
  std::unique_ptr<std::pmr::monotonic_buffer_resource> memory;
  std::vector<std::string> places;
  std::vector<DesignView> designs;
  std::uint64_t not_shown = 0;
  bool scanning = false;
};

}  // namespace skein
