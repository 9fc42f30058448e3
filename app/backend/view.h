#pragma once
// The `state` answer in its steps, for the command and for measuring it.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/design_view.h"
#include "backend/shared.h"
#include "scan/found.h"

namespace skein {

// None for a record that is not shown.
std::optional<DesignView> record_to_view_item(const Found& record);

// What the answer is made from, taken while the state lock is held: the records are shared and
// never changed, so the lock is held only to take a reference to them and copy the places.
struct StateSnapshot {
  std::shared_ptr<const std::vector<Found>> found;  // never null
  std::vector<std::filesystem::path> places;
  bool scanning = false;
};

// The items, places and flag of a snapshot, not grouped yet. The steps of take_state_view,
// apart for measuring: the snapshot, the only step under the lock; the memory the items go
// into, made ready for the snapshot's records; and the items made in that memory.
StateView take_state_view(Shared& shared);
StateSnapshot take_state_snapshot(Shared& shared);
StateView state_view_memory(const StateSnapshot& snapshot);
// `view` is the one state_view_memory made for this snapshot.
void fill_state_view(StateView& view, const StateSnapshot& snapshot);

// Gives a view's memory back once its answer is written, for the next view.
void keep_state_view_memory(StateView&& view);

// Compact JSON, written straight from the items.
std::string write_state_view(const StateView& view);

}  // namespace skein
