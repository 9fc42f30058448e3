#pragma once
// Ownership of a C library's handle, seen in the type: `Owned<T, release>` gives the handle back
// through the library's own `release` exactly once, when its owner goes. The library's header
// declares `release`, so each library's handles are spelled where that library is used:
//   Owned<DIR, ::closedir> folder(::opendir(path));
// A library's state that lives in a struct of the caller's (a z_stream, libjpeg's decompressor)
// is ended the same way, by an owner that points at it and is declared after it.

#include <memory>

namespace skein {

template <auto release>
struct ReleasedBy {
  template <class T>
  void operator()(T* handle) const {
    (void)release(handle);
  }
};

template <class T, auto release>
using Owned = std::unique_ptr<T, ReleasedBy<release>>;

}  // namespace skein
