// GIF pictures through giflib: the first frame, placed on the logical screen, as RGBA.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "common/owned.h"
#include "images/image.h"

namespace skein {
namespace {

// Decodes the first frame of a GIF held in memory into an RGBA picture the size of the logical
// screen. The library pulls its bytes through a callback that advances a cursor over the input.
// Records are walked in file order, remembering the transparent index on the way, until an image
// record comes up. That frame's colour indices are read whole, then mapped through its colour
// table onto a transparent canvas.
struct MemoryReader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

// Gives giflib the next bytes, fewer than asked at the end of the input, which the library takes
// as a read error. The cursor never passes the end, so the remaining length can't wrap.
int read_from(GifFileType* gif, GifByteType* out, int length) {
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  if (length <= 0) return 0;
  std::size_t n =
      std::min<std::size_t>(static_cast<std::size_t>(length), reader->bytes.size() - reader->at);
  std::memcpy(out, reader->bytes.data() + reader->at, n);
  reader->at += n;
  return static_cast<int>(n);
}

// Adapts giflib's close call, which also wants a place for an error code, to the one-argument form
// the owner takes. The code is dropped.
void close_gif(GifFileType* gif) {
  int error = 0;
  DGifCloseFile(gif, &error);
}

// Pixel indices run from 0 to 255, so -1 matches none and the drawing loop needs no separate flag.
constexpr int kNoTransparency = -1;

// The transparent colour index of a graphic control extension, or kNoTransparency.
int transparent_index(const GifByteType* ext) {
  // ext[0] is the block length (4), then packed flags, delay (2) and the index.
  if (ext == nullptr || ext[0] < 4) return kNoTransparency;
  // The index byte has a meaning only when the lowest flag bit is set.
  return (ext[1] & 0x01) ? ext[4] : kNoTransparency;
}

// Fills indices, which must hold width × height bytes, in display order. False on the first row
// that can't be read, so a truncated frame is refused whole.
bool read_frame_rows(GifFileType* gif, std::vector<GifByteType>& indices, int width, int height) {
  const std::size_t w = static_cast<std::size_t>(width);
  if (gif->Image.Interlace) {
    // Interlaced rows arrive in four passes that together meet each row once. For a height of 10:
    // 0, 8; then 4; then 2, 6; then 1, 3, 5, 7, 9.
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int y = kStart[pass]; y < height; y += kStep[pass])
        if (DGifGetLine(gif, indices.data() + y * w, width) != GIF_OK) return false;
    return true;
  }
  for (int y = 0; y < height; ++y)
    if (DGifGetLine(gif, indices.data() + y * w, width) != GIF_OK) return false;
  return true;
}

}  // namespace

std::optional<DecodedImage> decode_gif(std::span<const std::uint8_t> bytes) {
  try {
    // Declared before the handle so that it is destroyed after it: giflib keeps a pointer to this
    // reader.
    MemoryReader reader{bytes};
    int error = 0;
    Owned<GifFileType, close_gif> gif(DGifOpen(&reader, read_from, &error));
    if (!gif) return std::nullopt;

    // Lives outside the loop because the graphic control extension comes before the image it
    // applies to. If several come first, the last one counts.
    int transparent = kNoTransparency;
    while (true) {
      GifRecordType record;
      if (DGifGetRecordType(gif.get(), &record) != GIF_OK) return std::nullopt;
      if (record == TERMINATE_RECORD_TYPE) return std::nullopt;  // no frame at all
      if (record == EXTENSION_RECORD_TYPE) {
        int code = 0;
        GifByteType* ext = nullptr;
        if (DGifGetExtension(gif.get(), &code, &ext) != GIF_OK) return std::nullopt;
        if (code == GRAPHICS_EXT_FUNC_CODE) transparent = transparent_index(ext);
        // The remaining sub-blocks must be read through, or the next record would be looked for in
        // the middle of this extension. The index is taken above, from the first block, before ext
        // moves on.
        while (ext != nullptr)
          if (DGifGetExtensionNext(gif.get(), &ext) != GIF_OK) return std::nullopt;
        continue;
      }
      if (record != IMAGE_DESC_RECORD_TYPE) continue;

      if (DGifGetImageDesc(gif.get()) != GIF_OK) return std::nullopt;
      const GifImageDesc& desc = gif->Image;
      if (desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0) return std::nullopt;
      // A frame's own colour table takes precedence over the screen's.
      const ColorMapObject* colors = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
      if (colors == nullptr || colors->Colors == nullptr) return std::nullopt;

      // A screen of 0 (seen in the wild) means the frame is the picture.
      std::uint32_t width = gif->SWidth > 0 ? static_cast<std::uint32_t>(gif->SWidth)
                                            : static_cast<std::uint32_t>(desc.Width);
      std::uint32_t height = gif->SHeight > 0 ? static_cast<std::uint32_t>(gif->SHeight)
                                              : static_cast<std::uint32_t>(desc.Height);
      auto size = image_bytes(width, height, PixelLayout::Rgba8);
      // Gray8 stands for one byte per pixel, the size of a colour index.
      auto frame = image_bytes(static_cast<std::uint64_t>(desc.Width),
                               static_cast<std::uint64_t>(desc.Height), PixelLayout::Gray8);
      // Both buffers are held at once: together they are what the picture needs.
      if (!size || !frame || *frame > kMaxImageBytes - *size) return std::nullopt;

      std::vector<GifByteType> indices(*frame);
      if (!read_frame_rows(gif.get(), indices, desc.Width, desc.Height)) return std::nullopt;

      DecodedImage image;
      image.width = width;
      image.height = height;
      image.layout = PixelLayout::Rgba8;
      // All zero is transparent black, which stays wherever the frame doesn't reach or draws
      // nothing.
      image.pixels.assign(*size, 0);
      const std::uint32_t left = static_cast<std::uint32_t>(desc.Left);
      const std::uint32_t top = static_cast<std::uint32_t>(desc.Top);
      for (std::uint32_t fy = 0; fy < static_cast<std::uint32_t>(desc.Height); ++fy) {
        const std::uint32_t y = top + fy;
        // A frame may stick out of the screen; the parts beyond its lower and right edges are cut
        // off.
        if (y >= height) break;
        const GifByteType* in = indices.data() + std::size_t{fy} * desc.Width;
        for (std::uint32_t fx = 0; fx < static_cast<std::uint32_t>(desc.Width); ++fx) {
          const std::uint32_t x = left + fx;
          if (x >= width) break;
          int index = in[fx];
          // Skipped pixels stay transparent, and so do those whose index lies past the end of the
          // colour table.
          if (index == transparent || index >= colors->ColorCount) continue;
          const GifColorType& c = colors->Colors[index];
          // On a screen 10 wide, the first pixel of a frame at left 2, top 1 goes to byte (1 * 10
          // + 2) * 4 = 48.
          std::uint8_t* out = image.pixels.data() + (std::size_t{y} * width + x) * 4;
          out[0] = c.Red;
          out[1] = c.Green;
          out[2] = c.Blue;
          out[3] = 255;
        }
      }
      // Returning here, within the record loop, is what limits the result to the first frame;
      // later records are not read.
      return image;
    }
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace skein
