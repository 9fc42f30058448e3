#pragma once
// The shared libraries the readers call keep process-wide state that they set up on first use,
// and some of them (the compound-file library's type registration, the XML parser) do so without
// a lock, so two scan workers meeting their first such file at once crash the program.

namespace skein {

// Sets up every such library once; call it before starting a thread that reads files. Later
// calls return at once. Safe to call from several threads.
void prepare_libraries();

}  // namespace skein
