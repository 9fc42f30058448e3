#pragma once
// Inflating enhanced deflate (zip method 9): deflate with a 64 KiB window, a length code that
// carries 16 extra bits and two more distance codes. No packaged library reads it.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "codec/inflate.h"
#include "common/result.h"

namespace skein {

class Deflate64Inflater {
 public:
  // `input` must outlive the inflater.
  explicit Deflate64Inflater(InflateInput& input);
  Deflate64Inflater(Deflate64Inflater&&) noexcept;
  Deflate64Inflater& operator=(Deflate64Inflater&&) noexcept;
  ~Deflate64Inflater();

  // Fills `out` as far as the stream goes; 0 once the final block has ended. Broken data gives
  // "corrupt deflate stream", data that stops before the final block "incomplete deflate
  // stream", and a failing input its own text; a failure stays.
  Result<std::size_t, std::string> read(std::span<std::uint8_t> out);

  bool finished() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace skein
