/*
 * Finds the preview picture stored inside an embroidery work file and can return it as a PNG no
 * larger than a given side. The extension picks one of three routes: an icon stream in a compound
 * file, the first PNG found in the bytes, or the preview chunk of a project container. Each route
 * ends in a decoded picture or none, and the PNG function then shrinks the picture if needed and
 * encodes it.
 */
#include "src/listed/workfile_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/src/common/text.h"
#include "src/codec/inflate.h"
#include "src/codec/png.h"
#include "src/listed/compound_file.h"
#include "src/listed/images/resize.h"

namespace skein {
namespace {

constexpr std::array<std::string_view, 2> kIconStreams = {"TRUEVIEW_ICON", "DESIGN_ICON"};
constexpr std::size_t kIconSkip = 4;  // bytes before the zlib stream, never read
constexpr std::uint8_t kZlibDeflate32K = 0x78;

// Checks the two zlib header bytes before inflating: the first must be 0x78, and the pair, read as
// a big-endian number, must divide by 31. 0x78 0x9C passes, since 30876 is 31 × 996.
std::optional<DecodedImage> icon_picture(std::span<const std::uint8_t> stream) {
  if (stream.size() < kIconSkip + 2) return std::nullopt;
  const std::uint8_t cmf = stream[kIconSkip];
  const std::uint8_t flg = stream[kIconSkip + 1];
  if (cmf != kZlibDeflate32K || ((cmf << 8) | flg) % 31 != 0) return std::nullopt;
  auto inflated = inflate_bounded(stream.subspan(kIconSkip), kMaxIconBytes,
                                  {InflateFormat::Zlib, AtLimit::Cut, ShortInput::Keep});
  if (!inflated) return std::nullopt;
  return decode_image(*inflated);
}

std::optional<DecodedImage> compound_picture(std::span<const std::uint8_t> bytes) {
  auto file = CompoundFile::open(bytes);
  if (!file) return std::nullopt;
  // Tried in list order. A stream that is missing or doesn't give a picture passes the turn to the
  // next name.
  for (std::string_view name : kIconStreams) {
    auto stream = file->read_root_stream(name);
    if (!stream) continue;
    if (auto picture = icon_picture(*stream)) return picture;
  }
  return std::nullopt;
}

std::optional<DecodedImage> embedded_png(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kPngSignature.size()) return std::nullopt;
  // Only the first signature is tried, and the decoder gets everything from there to the end of
  // the file, not just the PNG.
  auto found = std::search(bytes.begin(), bytes.end(), kPngSignature.begin(), kPngSignature.end());
  if (found == bytes.end()) return std::nullopt;
  return decode_png(bytes.subspan(static_cast<std::size_t>(found - bytes.begin())));
}

std::optional<DecodedImage> project_picture(std::span<const std::uint8_t> bytes,
                                            const std::optional<ProjectKey>& key) {
  auto project = read_project_file(bytes, key);
  if (!project || !project->preview) return std::nullopt;
  return decode_image(*project->preview);
}

std::uint32_t scaled(std::uint32_t length, double ratio) {
  // std::round rounds halves away from zero.
  const double v = std::round(length * ratio);
  // Keeps a very thin picture at least one pixel wide, as the resampler gives none for a size of
  // 0.
  return v < 1.0 ? 1u : static_cast<std::uint32_t>(v);
}

}  // namespace

std::optional<DecodedImage> workfile_picture(std::span<const std::uint8_t> bytes,
                                             std::string_view extension,
                                             const std::optional<ProjectKey>& key) {
  // The extension comes without its dot, and all those handled have three characters, so others
  // leave before the lowered copy is made.
  if (extension.size() != 3) return std::nullopt;
  const std::string ext = ascii_lowered(extension);
  if (ext == "emb" || ext == "art" || ext == "jan") return compound_picture(bytes);
  if (ext == "jdx" || ext == "pxf") return embedded_png(bytes);
  if (ext == "cvp") return project_picture(bytes, key);
  return std::nullopt;
}

// Shrinks but never enlarges. The smaller ratio makes both sides fit: 800 × 600 with a side of 256
// uses 0.32 and gives 256 × 192.
FittedSize fit_within(std::uint32_t width, std::uint32_t height, std::uint32_t side) {
  if (std::max(width, height) <= side) return {width, height};
  const double ratio =
      std::min(static_cast<double>(side) / width, static_cast<double>(side) / height);
  return {scaled(width, ratio), scaled(height, ratio)};
}

std::optional<PngBytes> workfile_picture_png(std::span<const std::uint8_t> bytes,
                                             std::string_view extension, std::uint32_t side,
                                             const std::optional<ProjectKey>& key) {
  auto picture = workfile_picture(bytes, extension, key);
  if (!picture) return std::nullopt;
  const FittedSize fitted = fit_within(picture->width, picture->height, side);
  // A picture that already fits is encoded with its pixels as decoded.
  if (fitted.width != picture->width || fitted.height != picture->height) {
    picture = resize_lanczos3(*picture, fitted.width, fitted.height);
    if (!picture) return std::nullopt;
  }
  return encode_png(picture->pixels, picture->width, picture->height, picture->layout);
}

}  // namespace skein
