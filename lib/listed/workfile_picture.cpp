/*
 * Finds the picture stored inside a working file or project and returns it as decoded pixels or as
 * a PNG fitted to a given side. workfile_rows picks the part of the file to decode from the
 * extension and pushes the rows into an ImageRows sink: WholeImage keeps them as they are,
 * FittedPicture shrinks them on the way. workfile_picture_png sends the same work through
 * run_picture_job as a byte payload; answer_workfile_job unpacks such a payload, calls the
 * in-process version and packs the reply. The two must agree on the byte layout.
 */
#include "listed/workfile_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "codec/inflate.h"
#include "codec/png.h"
#include "common/text.h"
#include "drawing/picture_helper.h"
#include "images/resize.h"
#include "listed/compound_file.h"

namespace skein {
namespace {

// Tried in this order; the second is read only when the first is absent or doesn't decode.
constexpr std::array<std::string_view, 2> kIconStreams = {"TRUEVIEW_ICON", "DESIGN_ICON"};
constexpr std::size_t kIconSkip = 4;  // bytes before the zlib stream, never read
constexpr std::uint8_t kZlibDeflate32K = 0x78;

bool icon_picture(std::span<const std::uint8_t> stream, ImageRows& rows) {
  if (stream.size() < kIconSkip + 2) return false;
  const std::uint8_t cmf = stream[kIconSkip];
  const std::uint8_t flg = stream[kIconSkip + 1];
  // A zlib header is valid only when its two bytes, read as a big-endian number, divide by 31:
  // 0x78 0x9C is 30876 = 31 * 996. Checking it here turns away other data before anything is
  // inflated.
  if (cmf != kZlibDeflate32K || ((cmf << 8) | flg) % 31 != 0) return false;
  auto inflated = inflate_bounded(stream.subspan(kIconSkip), kMaxIconBytes,
                                  {InflateFormat::Zlib, AtLimit::Cut, ShortInput::Keep});
  if (!inflated) return false;
  return decode_image_rows(*inflated, rows);
}

bool compound_picture(std::span<const std::uint8_t> bytes, ImageRows& rows) {
  auto file = CompoundFile::open(bytes);
  if (!file) return false;
  for (std::string_view name : kIconStreams) {
    auto stream = file->read_root_stream(name);
    if (!stream) continue;
    // A stream that fails may already have started `rows`, so a sink passed here must accept a
    // second start.
    if (icon_picture(*stream, rows)) return true;
  }
  return false;
}

// Scans for the first PNG signature and decodes from there, with the rest of the file as input,
// because the picture's length isn't known here. Later signatures are not tried if the first one
// fails to decode.
bool embedded_png(std::span<const std::uint8_t> bytes, ImageRows& rows) {
  if (bytes.size() < kPngSignature.size()) return false;
  auto found = std::search(bytes.begin(), bytes.end(), kPngSignature.begin(), kPngSignature.end());
  if (found == bytes.end()) return false;
  return decode_png_rows(bytes.subspan(static_cast<std::size_t>(found - bytes.begin())), rows);
}

bool project_picture(std::span<const std::uint8_t> bytes, const std::optional<ProjectKey>& key,
                     ImageRows& rows) {
  auto project = read_project_file(bytes, key);
  if (!project || !project->preview) return false;
  return decode_image_rows(*project->preview, rows);
}

// The picture's rows, from whichever part of the file holds it.
bool workfile_rows(std::span<const std::uint8_t> bytes, std::string_view extension,
                   const std::optional<ProjectKey>& key, ImageRows& rows) {
  if (extension.size() != 3) return false;
  const std::string ext = ascii_lowered(extension);
  if (ext == "emb" || ext == "art" || ext == "jan") return compound_picture(bytes, rows);
  if (ext == "jdx" || ext == "pxf") return embedded_png(bytes, rows);
  if (ext == "cvp") return project_picture(bytes, key, rows);
  return false;
}

// Rows resampled to the fitted size as they come, so that a picture of any size costs the
// fitted picture and a row; one already within the side is kept as it is.
class FittedPicture final : public ImageRows {
 public:
  explicit FittedPicture(std::uint32_t side) : side_(side) {}

  bool start(std::uint32_t width, std::uint32_t height, PixelLayout layout) override {
    // A second icon stream can start this sink again after a failed first one, so anything left
    // from the earlier picture is dropped.
    whole_.reset();
    resized_.reset();
    const FittedSize fitted = fit_within(width, height, side_);
    if (fitted.width == width && fitted.height == height) {
      whole_.emplace();
      return whole_->start(width, height, layout);
    }
    resized_ = LanczosRows::make(width, height, fitted.width, fitted.height, layout);
    // Without a resampler there is nowhere to put the rows, and false reports that to the decoder.
    return resized_.has_value();
  }
  void row(std::span<const std::uint8_t> pixels) override {
    // After a successful start exactly one of the two is set, so each row goes to a single place.
    if (whole_) whole_->row(pixels);
    if (resized_) resized_->add_row(pixels);
  }
  std::optional<DecodedImage> take() {
    if (whole_) return whole_->take();
    if (resized_) return resized_->finish();
    return std::nullopt;
  }
  // start doesn't clear the reason, so when several streams are refused the last one's reason is
  // kept.
  void refused(const std::string& reason) override { refusal_ = reason; }
  // Why the picture was refused from its size, if it was.
  const std::optional<std::string>& refusal() const { return refusal_; }

 private:
  std::uint32_t side_;
  std::optional<std::string> refusal_;
  std::optional<WholeImage> whole_;
  std::optional<LanczosRows> resized_;
};

// A length never shrinks to nothing: for a 5000 by 3 picture and a side of 256 the ratio is
// 0.0512, the height comes to 0.15 and rounds to 0, and 1 is returned instead.
std::uint32_t scaled(std::uint32_t length, double ratio) {
  // std::round rounds halves away from zero.
  const double v = std::round(length * ratio);
  return v < 1.0 ? 1u : static_cast<std::uint32_t>(v);
}

}  // namespace

std::optional<DecodedImage> workfile_picture(std::span<const std::uint8_t> bytes,
                                             std::string_view extension,
                                             const std::optional<ProjectKey>& key) {
  WholeImage whole;
  if (!workfile_rows(bytes, extension, key, whole)) return std::nullopt;
  return whole.take();
}

// Keeps the proportions by using the smaller of the two ratios, and never enlarges. For 1000 by
// 600 and a side of 256 the ratios are 0.256 and about 0.427; 0.256 gives 256 by 154, the height
// rounded from 153.6.
FittedSize fit_within(std::uint32_t width, std::uint32_t height, std::uint32_t side) {
  if (std::max(width, height) <= side) return {width, height};
  const double ratio =
      std::min(static_cast<double>(side) / width, static_cast<double>(side) / height);
  return {scaled(width, ratio), scaled(height, ratio)};
}

Result<PngBytes, std::string> workfile_picture_png_in_process(
    std::span<const std::uint8_t> bytes, std::string_view extension, std::uint32_t side,
    const std::optional<ProjectKey>& key) {
  FittedPicture fitted(side);
  // A refused icon stream may be followed by one that decodes: the reason stands only when
  // nothing did.
  if (!workfile_rows(bytes, extension, key, fitted)) return fail(fitted.refusal().value_or(""));
  auto picture = fitted.take();
  // The rows were delivered, yet the picture can still be missing; such a failure carries an empty
  // reason, as does one in the encoder.
  if (!picture) return fail(std::string());
  auto png = encode_png(picture->pixels, picture->width, picture->height, picture->layout);
  if (!png) return fail(std::string());
  return std::move(*png);
}

// A working file's job: the side, whether a key follows and the key, the extension's length
// and the extension, then the file's bytes. The answer: 1 and the PNG, or 0 and the reason.
Result<PngBytes, std::string> workfile_picture_png(std::span<const std::uint8_t> bytes,
                                                   std::string_view extension, std::uint32_t side,
                                                   const std::optional<ProjectKey>& key,
                                                   std::chrono::milliseconds time) {
  std::vector<std::uint8_t> head;
  put_u32(head, side);
  head.push_back(key ? 1 : 0);
  if (key)
    key->with_key([&](std::span<const std::uint8_t, ProjectKey::kSize> k) {
      head.insert(head.end(), k.begin(), k.end());
    });
  put_u32(head, static_cast<std::uint32_t>(extension.size()));
  head.insert(head.end(), extension.begin(), extension.end());
  auto answer = run_picture_job(PictureJob::Workfile, {head, bytes}, time);
  std::fill(head.begin(), head.end(), 0);
  if (!answer) return fail(std::move(answer).error());
  std::vector<std::uint8_t>& reply = *answer;
  if (reply.empty()) return fail(std::string());
  // The first byte is the status; whatever follows it is the reason, which may be empty.
  if (reply[0] != 1) return fail(std::string(reply.begin() + 1, reply.end()));
  reply.erase(reply.begin());
  return std::move(reply);
}

// Reads the fields in the order workfile_picture_png writes them. A payload too short for a field
// gives an empty reply, which that function treats as a failure without a reason.
std::vector<std::uint8_t> answer_workfile_job(std::span<const std::uint8_t> payload) {
  std::uint32_t side = 0, extension_size = 0;
  if (!take_u32(payload, side) || payload.empty()) return {};
  std::optional<ProjectKey> key;
  const bool keyed = payload[0] == 1;
  payload = payload.subspan(1);
  if (keyed) {
    // Taking more bytes from a span than it has is undefined, so the size is checked before the
    // key is cut off; the extension below gets the same check.
    if (payload.size() < ProjectKey::kSize) return {};
    key = ProjectKey::from_bytes(payload.first<ProjectKey::kSize>());
    payload = payload.subspan(ProjectKey::kSize);
  }
  if (!take_u32(payload, extension_size) || payload.size() < extension_size) return {};
  const std::string extension(reinterpret_cast<const char*>(payload.data()), extension_size);
  payload = payload.subspan(extension_size);
  // The file's bytes carry no length of their own: they are all that remains once the other fields
  // are taken off.
  auto png = workfile_picture_png_in_process(payload, extension, side, key);
  std::vector<std::uint8_t> reply;
  if (png) {
    reply.reserve(1 + png->size());
    reply.push_back(1);
    reply.insert(reply.end(), png->begin(), png->end());
  } else {
    reply.push_back(0);
    reply.insert(reply.end(), png.error().begin(), png.error().end());
  }
  return reply;
}

}  // namespace skein
