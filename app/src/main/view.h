#pragma once
// The `state` answer in its steps, for the command and for measuring it.

#include <optional>
#include <string>

#include "app/src/main/design_view.h"
#include "app/src/main/shared.h"
#include "src/scan/found.h"

namespace skein {

// None for a record that is not shown.
std::optional<DesignView> record_to_view_item(const Found& record);

// The items, places and flag, copied out of the shared state while its lock is held; not
// grouped yet. The two steps of take_state_view, apart for measuring: the memory the copies
// go into, made ready before the lock is taken, and the copying under the lock.
StateView take_state_view(Shared& shared);
StateView state_view_memory(Shared& shared);
void fill_state_view(Shared& shared, StateView& view);

// Gives a view's memory back once its answer is written, for the thread's next view.
void keep_state_view_memory(StateView&& view);

// Compact JSON, written straight from the items.
std::string write_state_view(const StateView& view);

}  // namespace skein
