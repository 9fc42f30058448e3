#pragma once
// Ownership of a libspng context, seen in the type.

#include <spng.h>

#include "common/owned.h"

namespace skein {

// One encoder's or decoder's context, freed when its owner goes.
using SpngContext = Owned<spng_ctx, spng_ctx_free>;

}  // namespace skein
