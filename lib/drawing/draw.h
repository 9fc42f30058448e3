#pragma once
// Square pictures of designs, rows of alphabet letters and artwork, transparent where nothing
// is drawn, with the subject fitted into 92% of the side and centred.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "codec/png.h"
#include "common/result.h"
#include "drawing/art.h"
#include "drawing/design.h"
#include "drawing/picture_helper.h"

namespace skein {

struct RgbaPicture {
  // width × height × 4 bytes, rows from the top, R, G, B, A with the colour premultiplied by
  // alpha; all zero where nothing is drawn.
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Sides above this are refused by every drawing: a row of 4 × side bytes must fit a signed
// 32-bit stride.
inline constexpr std::uint32_t kMaxPictureSide = 0x1FFFFFFF;
// The rasteriser's own limit on a surface's side; larger sides give no picture either.
inline constexpr std::uint32_t kMaxRasterSide = 32767;

// PNG bytes of the design at this side; none for side 0, a side the drawing refuses, or an
// encoder failure.
std::optional<PngBytes> draw_design(const Design& design, std::uint32_t side);
// The picture that draw_design encodes.
std::optional<RgbaPicture> draw_design_picture(const Design& design, std::uint32_t side);

// The letters side by side in one row, sharing one scale, each centred on the middle line.
// None for no letters or a side the drawing refuses; side 0 gives an empty picture.
std::optional<RgbaPicture> draw_alphabet_sample(std::span<const Design* const> letters,
                                                std::uint32_t side);

// The artwork at its own size in CSS pixels, fitted and centred; content outside that size is
// clipped only by the picture's edges. None for side 0, a side the drawing refuses, or an SVG
// document the renderer can't load or reports an error in (its picture would be partial).
// Drawn here, in this process: the picture helper and the fuzz target call it.
std::optional<RgbaPicture> draw_art_in_process(const ArtFacts& art, std::uint32_t side);

// The same picture drawn in the picture helper (drawing/picture_helper.h) and encoded as
// encode_picture does, or why there is none: the reason is empty where draw_art_in_process
// gives none or the encoder fails, and names the fault where the helper crashed or overran its
// limits. `time` bounds the drawing; none at all (0 or less) gives no picture, with the reason.
Result<PngBytes, std::string> draw_art(const ArtFacts& art, std::uint32_t side,
                                       std::chrono::milliseconds time = kPictureTimeLimit);

// The picture helper's answer to an artwork job: the PNG, or nothing.
std::vector<std::uint8_t> answer_art_job(std::span<const std::uint8_t> payload);

// The picture as an 8-bit RGBA PNG with straight alpha; none when the encoder fails.
std::optional<PngBytes> encode_picture(const RgbaPicture& picture);

// What the picture cache calls, once and with no arguments, to get a PNG, or why there is none
// (an empty reason: nothing worth telling, as for a side the drawing refuses). Each is built
// over a reference: the design or artwork must outlive the callback.
using RenderPng = std::function<Result<PngBytes, std::string>()>;
RenderPng render_design_png(const Design& design, std::uint32_t side);
RenderPng render_art_png(const ArtFacts& art, std::uint32_t side,
                         std::chrono::milliseconds time = kPictureTimeLimit);

// The scale (pixels per millimetre) and offset that draw_design maps a design with.
struct DesignFit {
  double scale = 0;
  double offset_x = 0;
  double offset_y = 0;
};
DesignFit fit_design(const Design& design, std::uint32_t side);

// The shared scale and each letter's offset that draw_alphabet_sample maps letters with.
std::vector<DesignFit> fit_alphabet(std::span<const Design* const> letters, std::uint32_t side);

// The stroke width in pixels at a drawing's scale.
double stroke_width(double scale);

}  // namespace skein
