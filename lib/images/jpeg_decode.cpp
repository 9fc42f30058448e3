// JPEG pictures through libjpeg-turbo: grey stays grey, everything else becomes RGB.
#include <csetjmp>
#include <cstdio>
#include <new>

#include <jpeglib.h>

#include "common/owned.h"
#include "images/image.h"

namespace skein {
namespace {

// A progressive file can hold thousands of tiny scans that each cost a pass over the whole
// picture; real files hold a dozen or so.
constexpr int kMaxScans = 1000;

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf escape;
};

struct ProgressMonitor {
  jpeg_progress_mgr base;
  ErrorManager* errors;
};

[[noreturn]] void on_error(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->escape, 1);
}

void on_message(j_common_ptr, int) {}

void on_progress(j_common_ptr info) {
  auto* d = reinterpret_cast<j_decompress_ptr>(info);
  if (d->input_scan_number > kMaxScans)
    std::longjmp(reinterpret_cast<ProgressMonitor*>(info->progress)->errors->escape, 1);
}

// Adobe writes CMYK inverted, and it is by far the most common writer of CMYK JPEGs.
void cmyk_row_to_rgb(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width) {
  for (std::uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
    unsigned k = in[3];
    out[0] = static_cast<std::uint8_t>((in[0] * k + 127) / 255);
    out[1] = static_cast<std::uint8_t>((in[1] * k + 127) / 255);
    out[2] = static_cast<std::uint8_t>((in[2] * k + 127) / 255);
  }
}

// Only trivially destructible locals live in here: a longjmp back to the setjmp must not skip
// a destructor. The caller owns everything else.
bool decode_into(jpeg_decompress_struct& d, ErrorManager& errors, ProgressMonitor& progress,
                 std::span<const std::uint8_t> bytes, ImageRows& rows,
                 std::vector<std::uint8_t>& row, std::vector<std::uint8_t>& cmyk_row) {
  if (setjmp(errors.escape) != 0) return false;
  jpeg_create_decompress(&d);
  d.mem->max_memory_to_use = static_cast<long>(kMaxImageBytes);
  progress.base.progress_monitor = on_progress;
  progress.errors = &errors;
  d.progress = &progress.base;
  jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&d, TRUE) != JPEG_HEADER_OK) return false;

  bool cmyk = false;
  PixelLayout layout = PixelLayout::Rgb8;
  switch (d.jpeg_color_space) {
    case JCS_GRAYSCALE:
      d.out_color_space = JCS_GRAYSCALE;
      layout = PixelLayout::Gray8;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      d.out_color_space = JCS_CMYK;
      cmyk = true;
      break;
    default:
      d.out_color_space = JCS_RGB;
      break;
  }
  if (!image_bytes_for(rows, d.image_width, d.image_height, layout) || d.image_width == 0 ||
      d.image_height == 0)
    return false;
  const std::uint32_t width = d.image_width;
  const std::uint32_t height = d.image_height;

  if (!jpeg_start_decompress(&d)) return false;
  if (d.output_width != width || d.output_height != height) return false;
  if (!rows.start(width, height, layout)) return false;
  row.resize(std::size_t{width} * layout_pixel_bytes(layout));
  if (cmyk) cmyk_row.resize(std::size_t{width} * 4);
  while (d.output_scanline < d.output_height) {
    JSAMPROW target = cmyk ? cmyk_row.data() : row.data();
    if (jpeg_read_scanlines(&d, &target, 1) != 1) return false;
    if (cmyk) cmyk_row_to_rgb(cmyk_row.data(), row.data(), width);
    rows.row(row);
  }
  jpeg_finish_decompress(&d);
  return true;
}

}  // namespace

bool decode_jpeg_rows(std::span<const std::uint8_t> bytes, ImageRows& rows) {
  if (bytes.empty()) return false;
  try {
    jpeg_decompress_struct d{};
    ErrorManager errors{};
    ProgressMonitor progress{};
    d.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = on_error;
    errors.base.emit_message = on_message;
    // Also runs when a buffer of ours fails to grow; destroying a struct never created is safe.
    Owned<jpeg_decompress_struct, jpeg_destroy_decompress> destroyed(&d);
    std::vector<std::uint8_t> row;
    std::vector<std::uint8_t> cmyk_row;
    return decode_into(d, errors, progress, bytes, rows, row, cmyk_row);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::optional<DecodedImage> decode_jpeg(std::span<const std::uint8_t> bytes) {
  WholeImage whole;
  if (!decode_jpeg_rows(bytes, whole)) return std::nullopt;
  return whole.take();
}

}  // namespace skein
