#include "backend/page_files.h"

#include <brotli/decode.h>

#include <algorithm>

namespace skein {

std::optional<std::vector<std::uint8_t>> page_file(const PageFiles& files, std::string_view key) {
  auto it = std::find_if(files.entries.begin(), files.entries.end(),
                         [&](const PageFileEntry& e) { return e.key == key; });
  if (it == files.entries.end()) return std::nullopt;
  std::vector<std::uint8_t> out(it->size);
  std::size_t written = out.size();
  // One spare byte would be needed to tell a longer stream from an exact one; the decoder
  // reports a stream that doesn't fit as an error instead.
  if (BrotliDecoderDecompress(it->brotli.size(), it->brotli.data(), &written, out.data()) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      written != it->size)
    return std::nullopt;
  return out;
}

std::string_view page_media_type(std::string_view key) {
  auto ends = [&](std::string_view tail) { return key.ends_with(tail); };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".png")) return "image/png";
  if (ends(".webp")) return "image/webp";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".json")) return "application/json";
  return "application/octet-stream";
}

}  // namespace skein
