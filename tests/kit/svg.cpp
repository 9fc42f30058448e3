/*
 * Builds SVG text and its plain or gzip bytes. Attributes and body are pasted in without escaping,
 * so they must be well-formed already.
 */
#include "kit/svg.h"

#include <stdexcept>

#include <zlib.h>

namespace skein::test {

std::string svg_doc(std::string_view body, std::string_view root_attrs) {
  std::string out =
      R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )";
  out += root_attrs;
  out += '>';
  out += body;
  out += "</svg>";
  return out;
}

std::vector<std::uint8_t> as_bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

std::vector<std::uint8_t> gzipped(std::string_view text) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
  // wrapper.
  if (deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::vector<std::uint8_t> out(deflateBound(&z, text.size()) + 64);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&z, Z_FINISH);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  // deflateEnd frees the stream's state but leaves total_out readable.
  out.resize(z.total_out);
  return out;
}

std::string endless_artwork() {
  std::string body =
      R"(<filter id="t"><feTurbulence baseFrequency="0.05" numOctaves="24"/></filter>)";
  // Each rectangle covers the whole 20 × 20 canvas and refers to the one filter, so a short text
  // asks for a thousand full-size turbulences.
  for (int i = 0; i < 1000; ++i)
    body += R"x(<rect width="20" height="20" filter="url(#t)"/>)x";
  return svg_doc(body, R"(width="20" height="20")");
}

}  // namespace skein::test
