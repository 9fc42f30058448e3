#include "backend/view.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "backend/commands.h"
#include "backend/grouping.h"
#include "common/sizes.h"
#include "common/text.h"
#include "listed/listed.h"
#include "platform/large_pages.h"
#include "platform/paths.h"
#include "scan/json_write.h"
#include "scan/unicode_case.h"

namespace skein {

namespace {

using Text = DesignView::Text;

// Path text straight into the item's own memory; only a name that is not valid UTF-8 takes
// the detour through its decoded copy.
void assign_text(Text& out, std::string_view bytes) {
  if (is_valid_utf8(bytes))
    out.assign(bytes);
  else
    out.assign(decode_lossy(bytes));
}

template <class List>
void assign_texts(DesignView::Texts& out, const List& texts) {
  out.reserve(texts.size());
  for (const auto& text : texts)
    out.emplace_back(text);
}

FoundKind view_kind(const Found& r) {
  if (r.kind == FoundKind::Listed) return FoundKind::Listed;
  if (r.alphabet) return FoundKind::Alphabet;
  if (r.art) return FoundKind::Artwork;
  return FoundKind::Design;
}

void fill_view_item(DesignView& v, const Found& r) {
  const std::string& path = r.path.native();
  std::optional<std::string_view> file_name = path_file_name(path);
  // Pieces cut at "/" of a valid path are valid too, so one check serves all three texts.
  const bool valid = is_valid_utf8(path);
  auto assign_piece = [valid](Text& out, std::string_view piece) {
    if (valid)
      out.assign(piece);
    else
      out.assign(decode_lossy(piece));
  };
  assign_piece(v.path, path);
  v.id.reserve(v.path.size() + (r.inner ? r.inner->size() + 2 : 10));
  v.id = v.path;
  if (r.inner) {
    v.id += "::";
    v.id += *r.inner;
  } else if (r.alphabet) {
    v.id += "::alphabet";
  }
  if (r.inner) v.inner.emplace(*r.inner, v.id.get_allocator());
  if ((r.inner || r.alphabet) && file_name) assign_piece(v.zip_name, *file_name);
  v.zipped = !v.zip_name.empty();
  assign_texts(v.formats, r.formats);
  if (r.alphabet) {
    assign_texts(v.letters, r.alphabet->chars);
    assign_texts(v.styles, r.alphabet->styles);
  }
  assign_texts(v.docs, r.docs);
  v.kind = view_kind(r);
  const ListedKind* listed = find_listed(r.format);
  if (listed) {
    v.program = listed->program;
    v.working = !listed->machine;
  }
  v.opens = v.kind == FoundKind::Listed ? listed && listed->opens : true;
  v.fingerprint = r.fingerprint;
  if (r.name)
    v.name = *r.name;
  else if (file_name)
    assign_piece(v.name, *file_name);
  // A zip stands in the view as a folder of its own: its path rebuilt from parent and name.
  std::string_view parent = path_parent(path).value_or("");
  if (v.zipped) {
    assign_piece(v.folder, parent);
    if (!v.folder.empty() && v.folder.back() != '/') v.folder += '/';
    v.folder += v.zip_name;
    if (!r.zip_folder.empty()) {
      v.folder += " \u203a ";
      v.folder += r.zip_folder;
    }
  } else {
    assign_piece(v.folder, parent);
  }
  v.format = unicode_uppered(r.format);
  v.bytes = r.bytes;
  if (r.thumb) {
    if (auto thumb = path_file_name(r.thumb->native())) {
      v.thumb.emplace(v.id.get_allocator());
      assign_text(*v.thumb, *thumb);
    }
  }
  if (r.summary) {
    const Summary& s = *r.summary;
    v.width_mm = s.width_mm;
    v.height_mm = s.height_mm;
    v.colors.reserve(s.threads.size());
    v.threads.reserve(s.threads.size());
    v.stand_ins.reserve(s.threads.size());
    for (const Thread& t : s.threads) {
      v.colors.push_back(t.color);
      v.threads.emplace_back(t.name);
      v.stand_ins.push_back(t.stand_in);
      v.stand_in = v.stand_in || t.stand_in;
    }
    v.stitches = s.stitches;
    v.color_stops = s.color_stops;
    v.trims = s.trims;
  } else if (r.art) {
    const Art& a = *r.art;
    v.width_mm = a.width_mm;
    v.height_mm = a.height_mm;
    v.colors.assign(a.colors.begin(), a.colors.end());
    v.shapes = a.shapes;
    v.gradients = a.gradients;
    v.text = a.text;
  }
}

// The memory the last state answer's items were made in, kept for the next: the answer is
// built afresh from every record on each call, and memory touched for the first time costs more
// there than the work itself. Answers are built on task threads, each its own; the one that
// builds next takes the memory, and one built beside it makes its own.
struct KeptMemory {
  std::unique_ptr<std::byte[]> arena;
  std::size_t arena_bytes = 0;
  std::vector<DesignView> designs;
};

std::mutex kept_lock;
KeptMemory kept_memory;

KeptMemory take_kept_memory() {
  std::lock_guard hold(kept_lock);
  return std::exchange(kept_memory, {});
}

void give_kept_memory(KeptMemory memory) {
  {
    std::lock_guard hold(kept_lock);
    std::swap(kept_memory, memory);
  }
  // What an answer built beside it kept is freed here, after the lock.
}

}  // namespace

std::optional<DesignView> record_to_view_item(const Found& r) {
  if (!is_shown(r)) return std::nullopt;
  DesignView v;
  fill_view_item(v, r);
  return v;
}

namespace {

// An item's texts take some 650 bytes of the arena, and a few take several kilobytes: it is
// sized well past that, for only what is touched costs, and what is about to be touched is
// handed over at once.
constexpr std::size_t kArenaPerRecord = 2048;
constexpr std::size_t kArenaTouchedPerRecord = 768;

// Room for the items of `records` records. The arena and the items are tens of megabytes, kept
// from the last call or, when they are new, asked for in large pages. Memory touched for the
// first time costs more than the copying itself on some machines: what is about to be touched
// is taken now.
void make_room(StateView& view, std::size_t records) {
  const std::size_t arena_bytes = std::max<std::size_t>(4 * kKiB, records * kArenaPerRecord);
  if (view.arena_bytes < arena_bytes) {
    view.memory.reset();
    view.arena.reset(new std::byte[arena_bytes]);
    view.arena_bytes = arena_bytes;
    prefer_large_pages(view.arena.get(), arena_bytes);
    take_pages_now(view.arena.get(), records * kArenaTouchedPerRecord);
  }
  if (!view.memory)
    view.memory =
        std::make_unique<std::pmr::monotonic_buffer_resource>(view.arena.get(), view.arena_bytes);
  if (view.designs.capacity() < records) {
    view.designs = {};
    view.designs.reserve(records);
    const std::size_t bytes = view.designs.capacity() * sizeof(DesignView);
    prefer_large_pages(view.designs.data(), bytes);
    take_pages_now(view.designs.data(), bytes);
  }
}

}  // namespace

StateSnapshot take_state_snapshot(Shared& shared) {
  std::lock_guard hold(shared.state_lock);
  return {shared.found, shared.places, shared.scanning};
}

StateView state_view_memory(const StateSnapshot& snapshot) {
  StateView view;
  KeptMemory kept = take_kept_memory();
  view.designs = std::move(kept.designs);
  view.designs.clear();
  view.arena = std::move(kept.arena);
  view.arena_bytes = kept.arena_bytes;
  make_room(view, snapshot.found->size());
  return view;
}

void fill_state_view(StateView& view, const StateSnapshot& snapshot) {
  const std::vector<Found>& found = *snapshot.found;
  for (const Found& r : found)
    if (is_shown(r)) fill_view_item(view.designs.emplace_back(view.memory.get()), r);
  view.places.reserve(snapshot.places.size());
  for (const auto& place : snapshot.places)
    view.places.push_back(path_text(place));
  view.not_shown = found.size() - view.designs.size();
  view.scanning = snapshot.scanning;
}

StateView take_state_view(Shared& shared) {
  const StateSnapshot snapshot = take_state_snapshot(shared);
  StateView view = state_view_memory(snapshot);
  fill_state_view(view, snapshot);
  return view;
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Most texts are plain ASCII with nothing to escape: those are copied whole, and only the
// others go through the full writer, which also mends invalid UTF-8.
void write_text(std::string& out, std::string_view text) {
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x80 || c == '"' || c == '\\') {
      write_json_string(out, text);
      return;
    }
  }
  out += '"';
  out += text;
  out += '"';
}

template <class List>
void write_texts(std::string& out, const List& texts) {
  out += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ',';
    write_text(out, texts[i]);
  }
  out += ']';
}

void write_optional_text(std::string& out, const std::optional<Text>& text) {
  if (text)
    write_text(out, *text);
  else
    out += "null";
}

void write_fingerprint(std::string& out, std::uint64_t fingerprint) {
  out += '"';
  if (fingerprint != 0)
    for (int shift = 60; shift >= 0; shift -= 4)
      out += kHex[(fingerprint >> shift) & 0xF];
  out += '"';
}

void write_colors(std::string& out, const std::pmr::vector<std::uint32_t>& colors) {
  out += '[';
  for (std::size_t i = 0; i < colors.size(); ++i) {
    if (i) out += ',';
    char text[10] = {'"', '#'};
    for (int d = 0; d < 6; ++d)
      text[2 + d] = kHex[(colors[i] >> (20 - 4 * d)) & 0xF];
    text[8] = '"';
    out.append(text, 9);
  }
  out += ']';
}

void write_bools(std::string& out, const std::pmr::vector<bool>& flags) {
  out += '[';
  for (std::size_t i = 0; i < flags.size(); ++i) {
    if (i) out += ',';
    write_json_bool(out, flags[i]);
  }
  out += ']';
}

// The page rounds on the stored 32-bit value, so the text must carry that value exactly: the
// float widened to a double, at the double's shortest round-trip text.
void write_millimetres(std::string& out, float value) {
  write_json_f64(out, static_cast<double>(value));
}

void write_item(std::string& out, const DesignView& d) {
  out += "{\"id\":";
  write_text(out, d.id);
  out += ",\"path\":";
  write_text(out, d.path);
  out += ",\"inner\":";
  write_optional_text(out, d.inner);
  out += ",\"zipped\":";
  write_json_bool(out, d.zipped);
  out += ",\"zip_name\":";
  write_text(out, d.zip_name);
  out += ",\"formats\":";
  write_texts(out, d.formats);
  out += ",\"letters\":";
  write_texts(out, d.letters);
  out += ",\"styles\":";
  write_texts(out, d.styles);
  out += ",\"docs\":";
  write_texts(out, d.docs);
  out += ",\"kind\":";
  write_text(out, found_kind_name(d.kind));
  out += ",\"program\":";
  write_text(out, d.program);
  out += ",\"working\":";
  write_json_bool(out, d.working);
  out += ",\"opens\":";
  write_json_bool(out, d.opens);
  out += ",\"group\":";
  write_text(out, d.group);
  out += ",\"primary\":";
  write_json_bool(out, d.primary);
  out += ",\"pack\":";
  write_json_u64(out, d.pack);
  out += ",\"fingerprint\":";
  write_fingerprint(out, d.fingerprint);
  out += ",\"also_at\":";
  write_texts(out, d.also_at);
  out += ",\"name\":";
  write_text(out, d.name);
  out += ",\"folder\":";
  write_text(out, d.folder);
  out += ",\"format\":";
  write_text(out, d.format);
  out += ",\"bytes\":";
  write_json_u64(out, d.bytes);
  out += ",\"thumb\":";
  write_optional_text(out, d.thumb);
  out += ",\"width_mm\":";
  write_millimetres(out, d.width_mm);
  out += ",\"height_mm\":";
  write_millimetres(out, d.height_mm);
  out += ",\"colors\":";
  write_colors(out, d.colors);
  out += ",\"threads\":";
  write_texts(out, d.threads);
  out += ",\"stitches\":";
  write_json_u64(out, d.stitches);
  out += ",\"color_stops\":";
  write_json_u64(out, d.color_stops);
  out += ",\"trims\":";
  write_json_u64(out, d.trims);
  out += ",\"stand_in\":";
  write_json_bool(out, d.stand_in);
  out += ",\"stand_ins\":";
  write_bools(out, d.stand_ins);
  out += ",\"shapes\":";
  write_json_u64(out, d.shapes);
  out += ",\"gradients\":";
  write_json_bool(out, d.gradients);
  out += ",\"text\":";
  write_json_bool(out, d.text);
  out += '}';
}

}  // namespace

std::string write_state_view(const StateView& view) {
  std::string out;
  // Items run to about 1,000 bytes; room a little past that is never touched, while growing
  // the text would copy it whole.
  out.reserve(128 + view.designs.size() * 1280);
  prefer_large_pages(out.data(), out.capacity());
  out += "{\"places\":";
  write_texts(out, view.places);
  out += ",\"designs\":[";
  for (std::size_t i = 0; i < view.designs.size(); ++i) {
    if (i) out += ',';
    write_item(out, view.designs[i]);
  }
  out += "],\"not_shown\":";
  write_json_u64(out, view.not_shown);
  out += ",\"scanning\":";
  write_json_bool(out, view.scanning);
  out += '}';
  return out;
}

void keep_state_view_memory(StateView&& view) {
  KeptMemory kept;
  // The items' texts lie in the arena: they go before it is given back.
  view.designs.clear();
  view.memory.reset();
  kept.designs = std::move(view.designs);
  kept.arena = std::move(view.arena);
  kept.arena_bytes = view.arena_bytes;
  give_kept_memory(std::move(kept));
}

std::string state_json(const AppHandle& app) {
  StateView view = take_state_view(*app.shared);
  // The grouping works on the copies alone, so the scan need not wait for it.
  group_view_items(view.designs);
  std::string answer = write_state_view(view);
  keep_state_view_memory(std::move(view));
  return answer;
}

}  // namespace skein
