#pragma once
// Ownership of a libspng context, seen in the type.

#include <spng.h>

#include <memory>

namespace skein {

struct SpngContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// One encoder's or decoder's context, freed when its owner goes.
using SpngContext = std::unique_ptr<spng_ctx, SpngContextFree>;

}  // namespace skein
