/*
 * Encodes small pictures in memory as JPEG, WebP, GIF, BMP and PNG, and packs named byte streams
 * into a compound file. Each function takes its input whole, returns finished bytes and keeps
 * nothing between calls. JPEG, WebP and GIF go through their libraries' C interfaces, so results
 * are copied into Bytes and library memory is released by hand; the BMP, the PNG chunks and the
 * bare WebP header are laid out field by field with ByteBuilder. The PNG and WebP header writers
 * can claim a size that their data does not fill.
 */
#include "kit/images.h"

#include <gif_lib.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <jpeglib.h>
#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "common/owned.h"
#include "kit/bytes.h"

namespace skein::test {

Bytes test_rgb(std::uint32_t w, std::uint32_t h) {
  Bytes out;
  // Rows run from the top, and the narrowing keeps the low eight bits: x = 7 gives 280, stored as
  // 24.
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      out.insert(out.end(),
                 {static_cast<std::uint8_t>(x * 40), static_cast<std::uint8_t>(y * 40), 200});
  return out;
}

namespace {

// The pixels must be w * h * components bytes with no padding between rows, since each row's
// address is computed from that.
Bytes jpeg_encode(const Bytes& pixels, std::uint32_t w, std::uint32_t h, int components,
                  J_COLOR_SPACE space, int quality) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The error manager comes before jpeg_create_compress, which may already report through it.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Starting from a null buffer, the library allocates and grows its own; pointer and size are
  // final only after jpeg_finish_compress.
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = components;
  c.in_color_space = space;
  // The defaults depend on in_color_space, so that is set first; they also reset the quality, so
  // that is set after.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  // jpeg_write_scanlines advances next_scanline, so the loop needs no counter of its own.
  while (c.next_scanline < h) {
    JSAMPROW row =
        const_cast<JSAMPROW>(pixels.data() + std::size_t{c.next_scanline} * w * components);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  Bytes out(buffer, buffer + size);
  // Destroying the compressor does not release the memory destination's buffer, hence the separate
  // free.
  jpeg_destroy_compress(&c);
  std::free(buffer);
  return out;
}

// The library's output callback: UserData is the Bytes given to EGifOpen, and returning the full
// length reports success.
int write_to(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

}  // namespace

Bytes jpeg_of_rgb(const Bytes& rgb, std::uint32_t w, std::uint32_t h, int quality) {
  return jpeg_encode(rgb, w, h, 3, JCS_RGB, quality);
}

Bytes jpeg_of_gray(const Bytes& gray, std::uint32_t w, std::uint32_t h) {
  return jpeg_encode(gray, w, h, 1, JCS_GRAYSCALE, 95);
}

Bytes webp_lossless(const Bytes& pixels, std::uint32_t w, std::uint32_t h, bool rgba) {
  std::uint8_t* data = nullptr;
  std::size_t size =
      rgba ? WebPEncodeLosslessRGBA(pixels.data(), static_cast<int>(w), static_cast<int>(h),
                                    static_cast<int>(w * 4), &data)
           : WebPEncodeLosslessRGB(pixels.data(), static_cast<int>(w), static_cast<int>(h),
                                   static_cast<int>(w * 3), &data);
  // The encoder reports failure as a size of 0.
  if (size == 0) throw std::runtime_error("webp");
  Bytes out(data, data + size);
  WebPFree(data);
  return out;
}

// The palette holds 0xRRGGBB values. A negative `transparent` leaves out transparency, and a zero
// `sw` or `sh` takes the frame's own width or height.
Bytes gif_of_indices(const Bytes& indices, std::uint32_t w, std::uint32_t h,
                     const std::vector<std::uint32_t>& palette, int transparent, std::uint32_t sw,
                     std::uint32_t sh, std::uint32_t left, std::uint32_t top) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, write_to, &error);
  if (!gif) throw std::runtime_error("gif");
  // A GIF colour table has a power of two entries, at least 2: five colours give 3 bits and 8
  // entries, the last three left black.
  int bits = 1;
  while ((1 << bits) < static_cast<int>(palette.size()))
    ++bits;
  std::vector<GifColorType> colors(1u << bits);
  for (std::size_t i = 0; i < palette.size(); ++i)
    colors[i] = {static_cast<GifByteType>(palette[i] >> 16),
                 static_cast<GifByteType>(palette[i] >> 8), static_cast<GifByteType>(palette[i])};
  ColorMapObject* map = GifMakeMapObject(1 << bits, colors.data());
  // Chosen before the screen descriptor, which writes the version out; the graphics control
  // extension needs GIF89a.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, static_cast<int>(sw ? sw : w), static_cast<int>(sh ? sh : h), bits, 0,
                    map);
  // This extension applies to the image that follows, so it must precede the image descriptor. The
  // low bit of its first byte marks the last byte as a valid transparent index.
  if (transparent >= 0) {
    GifByteType ext[4] = {0x01, 0, 0, static_cast<GifByteType>(transparent)};
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
  }
  EGifPutImageDesc(gif, static_cast<int>(left), static_cast<int>(top), static_cast<int>(w),
                   static_cast<int>(h), false, nullptr);
  for (std::uint32_t y = 0; y < h; ++y)
    EGifPutLine(gif, const_cast<GifByteType*>(indices.data() + std::size_t{y} * w),
                static_cast<int>(w));
  // Closing writes the trailer, so `out` is complete only from here. The library made its own copy
  // of the colour map, so ours is freed separately.
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

Bytes bmp24(const Bytes& rgb, std::uint32_t w, std::uint32_t h) {
  // Rows are padded to a multiple of four bytes: a width of 3 takes 9 bytes and becomes 12.
  const std::uint32_t stride = (w * 3 + 3) / 4 * 4;
  ByteBuilder b;
  // The pixels start at 54, after the 14-byte file header and the 40-byte info header.
  b.text("BM").u32le(54 + stride * h).u32le(0).u32le(54);
  b.u32le(40).i32le(static_cast<std::int32_t>(w)).i32le(static_cast<std::int32_t>(h));
  b.u16le(1).u16le(24).u32le(0).u32le(stride * h).u32le(2835).u32le(2835).u32le(0).u32le(0);
  for (std::uint32_t row = 0; row < h; ++row) {
    // A positive height means the bottom row is stored first.
    const std::uint32_t y = h - 1 - row;
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t* p = rgb.data() + (std::size_t{y} * w + x) * 3;
      // BMP stores blue, green, red.
      b.u8(p[2]).u8(p[1]).u8(p[0]);
    }
    b.fill(stride - w * 3);
  }
  return b.take();
}

namespace {

// The length field counts the data alone, without the tag or the CRC.
void png_chunk(ByteBuilder& out, std::string_view tag, std::span<const std::uint8_t> data) {
  out.u32be(static_cast<std::uint32_t>(data.size())).text(tag).bytes(data);
  uLong crc = ::crc32(0, reinterpret_cast<const Bytef*>(tag.data()), 4);
  crc = ::crc32(crc, data.data(), static_cast<uInt>(data.size()));
  out.u32be(static_cast<std::uint32_t>(crc));
}

}  // namespace

Bytes png_of_rows(std::uint32_t w, std::uint32_t h, std::uint8_t bit_depth, std::uint8_t color_type,
                  const Bytes& row, std::uint64_t rows_held) {
  // Many rows at once, so zlib is called a few thousand times, not once a row.
  Bytes block;
  // About a megabyte of rows, but at least one: a row of 99 bytes plus its filter byte gives 10485
  // rows.
  const std::uint64_t per_block = std::max<std::uint64_t>(1, (1u << 20) / (row.size() + 1));
  for (std::uint64_t i = 0; i < per_block; ++i) {
    // Filter type 0 leaves the row's bytes as they are.
    block.push_back(0);
    block.insert(block.end(), row.begin(), row.end());
  }
  z_stream z{};
  if (deflateInit(&z, 9) != Z_OK) throw std::runtime_error("deflateInit failed");
  Bytes idat;
  std::vector<std::uint8_t> out(1u << 16);
  // Drains deflate for the current input. A full output buffer may mean more is waiting, so it
  // goes round again; finishing also continues until the stream end is reported.
  auto pump = [&](int flush) {
    int rc;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      rc = deflate(&z, flush);
      idat.insert(idat.end(), out.data(), out.data() + (out.size() - z.avail_out));
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  };
  // All rows are equal, so a shorter last run can use the front of the same block: 25000 rows at
  // 10485 a block go as 10485, 10485 and 4030.
  for (std::uint64_t done = 0; done < rows_held;) {
    const std::uint64_t n = std::min(per_block, rows_held - done);
    z.next_in = block.data();
    z.avail_in = static_cast<uInt>(n * (row.size() + 1));
    pump(Z_NO_FLUSH);
    done += n;
  }
  pump(Z_FINISH);
  deflateEnd(&z);

  ByteBuilder out_png;
  out_png.bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
  ByteBuilder ihdr;
  ihdr.u32be(w).u32be(h).u8(bit_depth).u8(color_type).u8(0).u8(0).u8(0);
  png_chunk(out_png, "IHDR", ihdr.data());
  png_chunk(out_png, "IDAT", idat);
  png_chunk(out_png, "IEND", {});
  return out_png.take();
}

// Each side must be 1 to 16384. A larger width would spill into the height's bits, and a 0 would
// wrap round to all ones.
Bytes webp_lossless_header(std::uint32_t w, std::uint32_t h) {
  // 14 bits of width - 1, 14 of height - 1, the alpha hint and a version of 0.
  const std::uint32_t bits = (w - 1) | (h - 1) << 14;
  ByteBuilder data;
  data.u8(0x2f).u32le(bits).fill(15, 0);
  ByteBuilder out;
  // The RIFF size counts the WEBP tag, the chunk header and the data: 4 + 8 + 20 = 32. The data
  // length is even, so the chunk needs no padding byte.
  out.text("RIFF").u32le(static_cast<std::uint32_t>(4 + 8 + data.size())).text("WEBP");
  out.text("VP8L").u32le(static_cast<std::uint32_t>(data.size())).bytes(data.data());
  return out.take();
}

Bytes compound_file(const std::vector<std::pair<std::string, Bytes>>& streams,
                    const std::vector<std::string>& storages) {
  // The sink is declared outside the block so that it outlives the root writing into it, and its
  // bytes can still be read afterwards.
  Owned<GsfOutput, g_object_unref> sink(gsf_output_memory_new());
  {
    Owned<GsfOutfile, g_object_unref> root(gsf_outfile_msole_new(sink.get()));
    for (const auto& [name, data] : streams) {
      Owned<GsfOutput, g_object_unref> child(
          gsf_outfile_new_child(root.get(), name.c_str(), FALSE));
      gsf_output_write(child.get(), data.size(), data.data());
      gsf_output_close(child.get());
    }
    // TRUE makes the child a directory, here closed at once and so empty.
    for (const auto& name : storages) {
      Owned<GsfOutput, g_object_unref> child(gsf_outfile_new_child(root.get(), name.c_str(), TRUE));
      gsf_output_close(child.get());
    }
    // Closing the root completes the file's tables, so it must follow every child and precede
    // reading the sink.
    gsf_output_close(GSF_OUTPUT(root.get()));
  }
  // These bytes belong to the sink, so they are copied before it is released.
  const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink.get()));
  return Bytes(bytes, bytes + gsf_output_size(sink.get()));
}

Bytes icon_stream(const Bytes& picture) {
  Bytes out = {1, 2, 3, 4};
  // compressBound gives the worst case; compress2 then lowers `size` to the length used, and only
  // that much of `packed` is appended.
  uLongf size = compressBound(static_cast<uLong>(picture.size()));
  Bytes packed(size);
  if (compress2(packed.data(), &size, picture.data(), static_cast<uLong>(picture.size()), 6) !=
      Z_OK)
    throw std::runtime_error("compress");
  out.insert(out.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(size));
  return out;
}

}  // namespace skein::test
