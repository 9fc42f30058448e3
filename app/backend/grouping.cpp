#include "backend/grouping.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "common/text.h"
#include "platform/paths.h"
#include "scan/preference.h"
#include "scan/unicode_case.h"

namespace skein {

namespace {

// The also_at entries of the items at the positions, in position order.
std::vector<std::string> group_also_at(std::span<const DesignView> items,
                                       std::span<const std::size_t> positions) {
  std::vector<std::string> out;
  for (std::size_t p : positions)
    out.insert(out.end(), items[p].also_at.begin(), items[p].also_at.end());
  return out;
}

// Zip: the members of one zip, by the zip's path. Loose: the files of one name stem in one
// folder. Own: an item that groups under its own id (an alphabet, a loose artwork).
enum class KeyKind : std::uint8_t { Zip, Loose, Own };

// A tuple, so that no folder or name, whatever it holds, can make two keys equal. The texts
// are views into the items, or into the lowered stems kept beside them.
struct GroupKey {
  KeyKind kind;
  std::string_view first;
  std::string_view second;
  bool operator==(const GroupKey&) const = default;
};

struct GroupKeyHash {
  std::size_t operator()(const GroupKey& k) const {
    std::size_t h = std::hash<std::string_view>{}(k.first);
    h ^= std::hash<std::string_view>{}(k.second) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h ^ static_cast<std::size_t>(k.kind);
  }
};

bool needs_lowering(std::string_view text) {
  for (char c : text)
    if ((c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// `lowered` keeps a stem's lowered text when it differs from the stem.
GroupKey key_of(const DesignView& item, std::string& lowered) {
  if (item.zipped && item.kind == FoundKind::Alphabet) return {KeyKind::Own, item.id, {}};
  if (item.zipped) return {KeyKind::Zip, item.path, {}};
  if (item.kind == FoundKind::Design || item.kind == FoundKind::Listed) {
    std::string_view stem = before_last_dot(item.name);
    if (!needs_lowering(stem)) return {KeyKind::Loose, item.folder, stem};
    lowered = unicode_lowered(stem);
    return {KeyKind::Loose, item.folder, lowered};
  }
  return {KeyKind::Own, item.id, {}};
}

// Positions by group, each group's in ascending order: one array and the offsets into it.
struct Members {
  std::vector<std::size_t> offsets;  // group g holds positions[offsets[g]] to offsets[g + 1]
  std::vector<std::size_t> positions;

  Members(const std::vector<int>& group, int count) : offsets(count + 1, 0) {
    for (int g : group)
      offsets[g + 1] += 1;
    for (int g = 0; g < count; ++g)
      offsets[g + 1] += offsets[g];
    positions.resize(group.size());
    std::vector<std::size_t> next(offsets.begin(), offsets.end() - 1);
    for (std::size_t p = 0; p < group.size(); ++p)
      positions[next[group[p]]++] = p;
  }
  std::span<const std::size_t> of(int g) const {
    return std::span(positions).subspan(offsets[g], offsets[g + 1] - offsets[g]);
  }
};

// The entries an item holds, beside its list, so that a design copied to many places doesn't
// make every duplicate test a walk along the list.
using Held = std::unordered_set<std::string_view>;

template <class Set>
void add_once(DesignView::Texts& list, Set& held, std::string_view entry) {
  if (held.emplace(entry).second) list.emplace_back(entry);
}

constexpr int kNone = -1;

// The member of a zip group that stands for it: least lower-cased name, then position.
std::size_t zip_primary(const std::vector<DesignView>& items,
                        std::span<const std::size_t> positions) {
  std::vector<std::string> lowered(positions.size());
  std::vector<std::string_view> names(positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i) {
    std::string_view name = items[positions[i]].name;
    if (needs_lowering(name)) {
      lowered[i] = unicode_lowered(name);
      names[i] = lowered[i];
    } else {
      names[i] = name;
    }
  }
  std::size_t best = 0;
  for (std::size_t i = 1; i < positions.size(); ++i)
    if (names[i] < names[best]) best = i;
  return positions[best];
}

// Loose before zipped, other items before other programs' files, the preferred format, one
// that is also elsewhere, then the earlier item.
bool stands_before(const DesignView& a, std::size_t pa, const DesignView& b, std::size_t pb) {
  if (a.zipped != b.zipped) return !a.zipped;
  bool a_listed = a.kind == FoundKind::Listed, b_listed = b.kind == FoundKind::Listed;
  if (a_listed != b_listed) return !a_listed;
  unsigned ra = format_rank(a.format), rb = format_rank(b.format);
  if (ra != rb) return ra < rb;
  if (a.also_at.empty() != b.also_at.empty()) return !a.also_at.empty();
  return pa < pb;
}

void settle_loose_group(std::vector<DesignView>& items, std::span<const std::size_t> positions) {
  std::size_t primary = positions.front();
  for (std::size_t p : positions)
    if (stands_before(items[p], p, items[primary], primary)) primary = p;

  std::vector<std::string> formats;
  for (std::size_t p : positions)
    formats.push_back(ascii_lowered(items[p].format));
  std::sort(formats.begin(), formats.end(),
            [](const std::string& a, const std::string& b) { return by_format_rank(a, b); });
  formats.erase(std::unique(formats.begin(), formats.end()), formats.end());

  std::vector<std::string> all = group_also_at(items, positions);
  std::vector<std::string_view> elsewhere;
  Held once;
  for (const std::string& entry : all)
    if (once.insert(entry).second) elsewhere.push_back(entry);
  for (std::size_t p : positions) {
    DesignView& item = items[p];
    item.primary = p == primary;
    item.formats.assign(formats.begin(), formats.end());
    // Room first, so the views of the held entries stay valid while the list grows.
    item.also_at.reserve(item.also_at.size() + elsewhere.size());
    Held held(item.also_at.begin(), item.also_at.end());
    for (std::string_view entry : elsewhere)
      if (entry != item.folder) add_once(item.also_at, held, entry);
  }
}

}  // namespace

void group_view_items(std::vector<DesignView>& items) {
  // Keys, in order of first appearance; an item's group is an index into them.
  std::vector<std::string> lowered(items.size());
  std::unordered_map<GroupKey, int, GroupKeyHash> index_of;
  std::vector<KeyKind> kinds;
  std::vector<int> group(items.size());
  index_of.reserve(items.size());
  for (std::size_t p = 0; p < items.size(); ++p) {
    GroupKey key = key_of(items[p], lowered[p]);
    auto [at, added] = index_of.try_emplace(key, static_cast<int>(kinds.size()));
    if (added) kinds.push_back(key.kind);
    group[p] = at->second;
  }
  const int count = static_cast<int>(kinds.size());
  const Members members(group, count);
  auto is_zip = [&](int g) { return kinds[g] == KeyKind::Zip; };

  // Copies among loose groups: the first group to show a content claims it.
  std::unordered_map<std::uint64_t, int> fingerprint_owner;
  fingerprint_owner.reserve(items.size());
  std::vector<int> copy_of(count, kNone);
  for (int g = 0; g < count; ++g) {
    if (is_zip(g)) continue;
    int owner = kNone;
    bool any = false;
    for (std::size_t p : members.of(g)) {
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
    for (std::size_t p : members.of(g))
      if (items[p].fingerprint != 0) fingerprint_owner.try_emplace(items[p].fingerprint, g);
  }

  // A zip whose every member also lies loose is shown through those loose groups.
  std::vector<bool> merged(count, false);
  for (int g = 0; g < count; ++g) {
    if (!is_zip(g)) continue;
    auto of = members.of(g);
    bool all_loose = std::all_of(of.begin(), of.end(), [&](std::size_t p) {
      return items[p].fingerprint != 0 && fingerprint_owner.contains(items[p].fingerprint);
    });
    if (!all_loose) continue;
    merged[g] = true;
    for (std::size_t p : of)
      group[p] = fingerprint_owner.at(items[p].fingerprint);
  }

  // Also-at entries, visited in key order so that two calls give the same order. The held
  // entries are copies here: a list that grows may move its short texts.
  std::unordered_map<std::size_t, std::unordered_set<std::string>> held;
  auto held_by = [&](std::size_t q) -> std::unordered_set<std::string>& {
    auto [at, added] = held.try_emplace(q);
    if (added)
      for (const auto& entry : items[q].also_at)
        at->second.emplace(entry);
    return at->second;
  };
  for (int g = 0; g < count; ++g) {
    if (merged[g]) {
      std::string_view zip_name = items[members.of(g).front()].zip_name;
      for (std::size_t p : members.of(g))
        for (std::size_t q : members.of(group[p]))
          add_once(items[q].also_at, held_by(q), zip_name);
    } else if (copy_of[g] != kNone) {
      std::string_view folder = items[members.of(g).front()].folder;
      for (std::size_t q : members.of(copy_of[g]))
        add_once(items[q].also_at, held_by(q), folder);
      for (std::size_t p : members.of(g))
        group[p] = copy_of[g];
    }
  }

  const Members final_members(group, count);
  for (int g = 0; g < count; ++g) {
    auto positions = final_members.of(g);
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

  // The page only compares groups, so a group is named by its key's place in key order:
  // short, the same for the same records, and unique whatever the names hold.
  for (std::size_t p = 0; p < items.size(); ++p)
    items[p].group = std::to_string(group[p] + 1);
}

}  // namespace skein
