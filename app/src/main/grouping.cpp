#include "app/src/main/grouping.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "engine/src/common/text.h"
#include "src/scan/preference.h"
#include "src/unicode_case.h"

namespace skein {

namespace {

// Zip: the members of one zip, by the zip's path. Loose: the files of one name stem in one
// folder. Own: an item that groups under its own id (an alphabet, a loose artwork).
enum class KeyKind : std::uint8_t { Zip, Loose, Own };

// A tuple, so that no folder or name, whatever it holds, can make two keys equal.
struct GroupKey {
  KeyKind kind;
  std::string first;
  std::string second;
  bool operator==(const GroupKey&) const = default;
};

struct GroupKeyHash {
  std::size_t operator()(const GroupKey& k) const {
    std::size_t h = std::hash<std::string_view>{}(k.first);
    h ^= std::hash<std::string_view>{}(k.second) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h ^ static_cast<std::size_t>(k.kind);
  }
};

std::string_view name_stem(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

GroupKey key_of(const DesignView& item) {
  if (item.zipped && item.kind == "alphabet") return {KeyKind::Own, item.id, {}};
  if (item.zipped) return {KeyKind::Zip, item.path, {}};
  if (item.kind == "design" || item.kind == "listed")
    return {KeyKind::Loose, item.folder, unicode_lowered(name_stem(item.name))};
  return {KeyKind::Own, item.id, {}};
}

void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '|' || c == '\\') out += '\\';
    out += c;
  }
}

// The key as the page's group text: one text per key and one key per text.
std::string group_text(const GroupKey& key) {
  std::string out;
  switch (key.kind) {
    case KeyKind::Zip:
      out = "zip|";
      append_escaped(out, key.first);
      break;
    case KeyKind::Own:
      out = "id|";
      append_escaped(out, key.first);
      break;
    case KeyKind::Loose:
      out = "dir|";
      append_escaped(out, key.first);
      out += '|';
      append_escaped(out, key.second);
      break;
  }
  return out;
}

bool holds(const std::vector<std::string>& list, const std::string& entry) {
  return std::find(list.begin(), list.end(), entry) != list.end();
}

void add_once(std::vector<std::string>& list, const std::string& entry) {
  if (!holds(list, entry)) list.push_back(entry);
}

constexpr int kNone = -1;

// The member of a zip group that stands for it: least lower-cased name, then position.
std::size_t zip_primary(const std::vector<DesignView>& items,
                        const std::vector<std::size_t>& positions) {
  std::size_t best = positions.front();
  std::string best_name = unicode_lowered(items[best].name);
  for (std::size_t p : positions) {
    std::string name = unicode_lowered(items[p].name);
    if (name < best_name) {
      best = p;
      best_name = std::move(name);
    }
  }
  return best;
}

// Loose before zipped, other items before other programs' files, the preferred format, one
// that is also elsewhere, then the earlier item.
bool stands_before(const DesignView& a, std::size_t pa, const DesignView& b, std::size_t pb) {
  if (a.zipped != b.zipped) return !a.zipped;
  bool a_listed = a.kind == "listed", b_listed = b.kind == "listed";
  if (a_listed != b_listed) return !a_listed;
  unsigned ra = format_rank(a.format), rb = format_rank(b.format);
  if (ra != rb) return ra < rb;
  if (a.also_at.empty() != b.also_at.empty()) return !a.also_at.empty();
  return pa < pb;
}

void settle_loose_group(std::vector<DesignView>& items, const std::vector<std::size_t>& positions) {
  std::size_t primary = positions.front();
  for (std::size_t p : positions)
    if (stands_before(items[p], p, items[primary], primary)) primary = p;

  std::vector<std::string> formats;
  for (std::size_t p : positions)
    formats.push_back(ascii_lowered(items[p].format));
  std::sort(formats.begin(), formats.end(),
            [](const std::string& a, const std::string& b) { return by_format_rank(a, b); });
  formats.erase(std::unique(formats.begin(), formats.end()), formats.end());

  std::vector<std::string> elsewhere = group_also_at(items, positions);
  for (std::size_t p : positions) {
    DesignView& item = items[p];
    item.primary = p == primary;
    item.formats = formats;
    for (const std::string& entry : elsewhere)
      if (entry != item.folder) add_once(item.also_at, entry);
  }
}

}  // namespace

std::vector<std::string> group_also_at(std::span<const DesignView> items,
                                       std::span<const std::size_t> positions) {
  std::vector<std::string> out;
  for (std::size_t p : positions)
    out.insert(out.end(), items[p].also_at.begin(), items[p].also_at.end());
  return out;
}

void group_view_items(std::vector<DesignView>& items) {
  // Keys, in order of first appearance; an item's group is an index into them.
  std::unordered_map<GroupKey, int, GroupKeyHash> index_of;
  std::vector<GroupKey> keys;
  std::vector<std::vector<std::size_t>> members;
  std::vector<int> group(items.size());
  index_of.reserve(items.size());
  for (std::size_t p = 0; p < items.size(); ++p) {
    GroupKey key = key_of(items[p]);
    auto [at, added] = index_of.try_emplace(std::move(key), static_cast<int>(keys.size()));
    if (added) {
      keys.push_back(at->first);
      members.emplace_back();
    }
    group[p] = at->second;
    members[at->second].push_back(p);
  }
  const int count = static_cast<int>(keys.size());
  auto is_zip = [&](int g) { return keys[g].kind == KeyKind::Zip; };

  // Copies among loose groups: the first group to show a content claims it.
  std::unordered_map<std::uint64_t, int> fingerprint_owner;
  fingerprint_owner.reserve(items.size());
  std::vector<int> copy_of(count, kNone);
  for (int g = 0; g < count; ++g) {
    if (is_zip(g)) continue;
    int owner = kNone;
    bool any = false;
    for (std::size_t p : members[g]) {
      std::uint64_t fp = items[p].fingerprint;
      if (fp == 0) continue;
      any = true;
      auto found = fingerprint_owner.find(fp);
      if (found != fingerprint_owner.end()) {
        owner = found->second;
        break;
      }
    }
    if (!any) continue;
    if (owner != kNone) {
      copy_of[g] = owner;
      continue;
    }
    for (std::size_t p : members[g])
      if (items[p].fingerprint != 0) fingerprint_owner.try_emplace(items[p].fingerprint, g);
  }

  // A zip whose every member also lies loose is shown through those loose groups.
  std::vector<bool> merged(count, false);
  for (int g = 0; g < count; ++g) {
    if (!is_zip(g)) continue;
    bool all_loose = std::all_of(members[g].begin(), members[g].end(), [&](std::size_t p) {
      return items[p].fingerprint != 0 && fingerprint_owner.contains(items[p].fingerprint);
    });
    if (!all_loose) continue;
    merged[g] = true;
    for (std::size_t p : members[g])
      group[p] = fingerprint_owner.at(items[p].fingerprint);
  }

  // Also-at entries, visited in key order so that two calls give the same order.
  for (int g = 0; g < count; ++g) {
    if (merged[g]) {
      const std::string& zip_name = items[members[g].front()].zip_name;
      for (std::size_t p : members[g])
        for (std::size_t q : members[group[p]])
          add_once(items[q].also_at, zip_name);
    } else if (copy_of[g] != kNone) {
      const std::string& folder = items[members[g].front()].folder;
      for (std::size_t q : members[copy_of[g]])
        add_once(items[q].also_at, folder);
      for (std::size_t p : members[g])
        group[p] = copy_of[g];
    }
  }

  std::vector<std::vector<std::size_t>> final_members(count);
  for (std::size_t p = 0; p < items.size(); ++p)
    final_members[group[p]].push_back(p);

  for (int g = 0; g < count; ++g) {
    const std::vector<std::size_t>& positions = final_members[g];
    if (positions.empty()) continue;
    if (is_zip(g)) {
      std::size_t primary = zip_primary(items, positions);
      for (std::size_t p : positions) {
        items[p].pack = positions.size();
        items[p].primary = p == primary;
      }
    } else if (positions.size() > 1) {
      settle_loose_group(items, positions);
    }
  }

  std::vector<std::string> texts(count);
  for (std::size_t p = 0; p < items.size(); ++p) {
    std::string& text = texts[group[p]];
    if (text.empty()) text = group_text(keys[group[p]]);
    items[p].group = text;
  }
}

}  // namespace skein
