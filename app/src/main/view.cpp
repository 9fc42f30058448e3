/*
 * Turns the shared list of found records into display items and then into one compact JSON text.
 * The shared state is read under its lock by take_state_view, which converts each shown record
 * into a self-contained item; state_json then groups those copies with the lock released and hands
 * them to write_state_view. The writers all append to a single string and place brackets, names
 * and commas themselves, so each must leave the text ready for the piece that follows.
 */
#include "app/src/main/view.h"

#include <algorithm>
#include <mutex>

#include "app/src/main/commands.h"
#include "app/src/main/grouping.h"
#include "app/src/main/path_text.h"
#include "src/listed/listed.h"
#include "src/scan/json_write.h"
#include "src/unicode_case.h"

namespace skein {

namespace {

// A zip stands in the view as a folder of its own: its path rebuilt from parent and name.
std::string zip_as_folder(const std::string& parent, const std::string& zip_name) {
  // No slash is added where one would be wrong: an empty parent gives the bare name, and "/" with
  // "a.zip" gives "/a.zip", not "//a.zip".
  if (parent.empty()) return zip_name;
  if (parent.back() == '/') return parent + zip_name;
  return parent + '/' + zip_name;
}

// The order of the tests decides: a listed record stays "listed" even if it has an alphabet or
// art, and "design" is what remains when nothing else fits.
const char* view_kind(const Found& r) {
  if (r.kind == "listed") return "listed";
  if (r.alphabet) return "alphabet";
  if (r.art) return "artwork";
  return "design";
}

}  // namespace

std::optional<DesignView> record_to_view_item(const Found& r) {
  if (!is_shown(r)) return std::nullopt;
  DesignView v;
  v.path = path_text(r.path);
  // Items that share one path need different ids, so the inner name is added: "a.zip" holding
  // "b.jef" gives "a.zip::b.jef". An inner name wins over the alphabet suffix, and a plain file's
  // id is its path.
  if (r.inner)
    v.id = v.path + "::" + *r.inner;
  else if (r.alphabet)
    v.id = v.path + "::alphabet";
  else
    v.id = v.path;
  v.inner = r.inner;
  // A plain file leaves zip_name empty. The zipped flag is derived from that name, and the folder
  // below depends on both, so they are set first.
  if (r.inner || r.alphabet) v.zip_name = file_name_text(r.path).value_or(std::string());
  v.zipped = !v.zip_name.empty();
  v.formats = r.formats;
  if (r.alphabet) {
    v.letters = r.alphabet->chars;
    v.styles = r.alphabet->styles;
  }
  v.docs = r.docs;
  v.kind = view_kind(r);
  // A format without an entry gives null here; program and working then keep their defaults.
  const ListedKind* listed = find_listed(r.format);
  if (listed) {
    v.program = listed->program;
    v.working = !listed->machine;
  }
  // Kinds other than "listed" always open. A listed one opens only if its format has an entry and
  // that entry says so.
  v.opens = v.kind == "listed" ? listed && listed->opens : true;
  v.fingerprint = r.fingerprint;
  if (r.name)
    v.name = *r.name;
  else
    v.name = file_name_text(r.path).value_or(std::string());
  if (v.zipped) {
    // With parent "/d", zip "a.zip" and zip folder "x", this builds "/d/a.zip › x"; without a zip
    // folder it stops at "/d/a.zip".
    v.folder = zip_as_folder(parent_text(r.path), v.zip_name);
    if (!r.zip_folder.empty()) {
      v.folder += " \u203a ";
      v.folder += r.zip_folder;
    }
  } else {
    v.folder = parent_text(r.path);
  }
  v.format = unicode_uppered(r.format);
  v.bytes = r.bytes;
  if (r.thumb) v.thumb = file_name_text(*r.thumb);
  // A summary takes precedence over art. With neither, the sizes, colours and counts stay at their
  // defaults.
  if (r.summary) {
    const Summary& s = *r.summary;
    v.width_mm = s.width_mm;
    v.height_mm = s.height_mm;
    v.colors.reserve(s.threads.size());
    v.threads.reserve(s.threads.size());
    v.stand_ins.reserve(s.threads.size());
    for (const Thread& t : s.threads) {
      v.colors.push_back(t.color);
      v.threads.push_back(t.name);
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
    v.colors = a.colors;
    v.shapes = a.shapes;
    v.gradients = a.gradients;
    v.text = a.text;
  }
  return v;
}

StateView take_state_view(Shared& shared) {
  StateView view;
  // Held until return, so that designs, places and the scanning flag all describe the same moment.
  std::lock_guard hold(shared.state_lock);
  view.designs.reserve(shared.found.size());
  for (const Found& r : shared.found)
    if (auto item = record_to_view_item(r)) view.designs.push_back(std::move(*item));
  view.places.reserve(shared.places.size());
  for (const auto& place : shared.places)
    view.places.push_back(path_text(place));
  // Each record gave one item or none, so the difference counts the hidden ones: 10 found and 7
  // items give 3. It is taken under the same lock as the copying, or the two sizes might not
  // match.
  view.not_shown = shared.found.size() - view.designs.size();
  view.scanning = shared.scanning;
  return view;
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

void write_texts(std::string& out, const std::vector<std::string>& texts) {
  out += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ',';
    write_json_string(out, texts[i]);
  }
  out += ']';
}

// A missing text becomes a bare null, which a reader can tell from an empty string.
void write_optional_text(std::string& out, const std::optional<std::string>& text) {
  if (text)
    write_json_string(out, *text);
  else
    out += "null";
}

void write_fingerprint(std::string& out, std::uint64_t fingerprint) {
  out += '"';
  // Sixteen digits, highest first and with leading zeros: 0x1f gives "000000000000001f". Zero
  // gives an empty string. Quoting keeps all 64 bits for readers that hold numbers as doubles.
  if (fingerprint != 0)
    for (int shift = 60; shift >= 0; shift -= 4)
      out += kHex[(fingerprint >> shift) & 0xF];
  out += '"';
}

void write_colors(std::string& out, const std::vector<std::uint32_t>& colors) {
  out += '[';
  for (std::size_t i = 0; i < colors.size(); ++i) {
    if (i) out += ',';
    char text[10] = {'"', '#'};
    // Takes the low 24 bits from the top digit down, with shifts 20 to 0: 0xff8000 gives
    // "#ff8000". The upper 8 bits are ignored.
    for (int d = 0; d < 6; ++d)
      text[2 + d] = kHex[(colors[i] >> (20 - 4 * d)) & 0xF];
    text[8] = '"';
    // The length is given because the nine characters include both quotes and are appended as
    // counted, not as a terminated string.
    out.append(text, 9);
  }
  out += ']';
}

void write_bools(std::string& out, const std::vector<bool>& flags) {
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
  write_json_string(out, d.id);
  out += ",\"path\":";
  write_json_string(out, d.path);
  out += ",\"inner\":";
  write_optional_text(out, d.inner);
  out += ",\"zipped\":";
  write_json_bool(out, d.zipped);
  out += ",\"zip_name\":";
  write_json_string(out, d.zip_name);
  out += ",\"formats\":";
  write_texts(out, d.formats);
  out += ",\"letters\":";
  write_texts(out, d.letters);
  out += ",\"styles\":";
  write_texts(out, d.styles);
  out += ",\"docs\":";
  write_texts(out, d.docs);
  out += ",\"kind\":";
  write_json_string(out, d.kind);
  out += ",\"program\":";
  write_json_string(out, d.program);
  out += ",\"working\":";
  write_json_bool(out, d.working);
  out += ",\"opens\":";
  write_json_bool(out, d.opens);
  // record_to_view_item sets neither group, primary, pack nor also_at, so a step that fills them
  // has to run before the writing.
  out += ",\"group\":";
  write_json_string(out, d.group);
  out += ",\"primary\":";
  write_json_bool(out, d.primary);
  out += ",\"pack\":";
  write_json_u64(out, d.pack);
  out += ",\"fingerprint\":";
  write_fingerprint(out, d.fingerprint);
  out += ",\"also_at\":";
  write_texts(out, d.also_at);
  out += ",\"name\":";
  write_json_string(out, d.name);
  out += ",\"folder\":";
  write_json_string(out, d.folder);
  out += ",\"format\":";
  write_json_string(out, d.format);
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
  // About 700 bytes an item, so the text grows once or twice rather than twenty times.
  out.reserve(128 + view.designs.size() * 768);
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

std::string state_json(const AppHandle& app) {
  StateView view = take_state_view(*app.shared);
  // The grouping works on the copies alone, so the scan need not wait for it.
  group_view_items(view.designs);
  return write_state_view(view);
}

}  // namespace skein
