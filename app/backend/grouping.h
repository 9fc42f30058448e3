#pragma once
// Which view items are files of one design: the loose files of one stem in one folder, the
// designs of one zip, copies found elsewhere by content, and zips whose every design also lies
// loose. Sets each item's group, primary, pack, formats and also_at; never adds, removes or
// reorders items.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "backend/design_view.h"

namespace skein {

void group_view_items(std::vector<DesignView>& items);

}  // namespace skein
