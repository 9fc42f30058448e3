/*
 * Builds project containers in memory: the caller joins framed chunks, which are deflated and put
 * behind a 20-byte header. The sealed layout extends that header with a key id and a nonce, then
 * encrypts the deflated bytes. A non-zero size in ProjectHeader replaces the derived one, so a
 * test can declare a size the payload doesn't have. summary_of_meta goes the other way and hands a
 * built container to the reader.
 */
#include "kit/project.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <stdexcept>

#include "kit/bytes.h"
#include "listed/cipher_context.h"
#include "listed/project.h"

namespace skein::test {

Bytes project_chunk(std::string_view tag, std::span<const std::uint8_t> data) {
  ByteBuilder b;
  // The tag needs four letters: a longer one is cut, but a shorter one isn't padded and would move
  // the length field forward.
  b.text(tag.substr(0, 4)).u32le(static_cast<std::uint32_t>(data.size())).bytes(data);
  return b.take();
}

Bytes project_chunk(std::string_view tag, std::string_view data) {
  return project_chunk(tag,
                       std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

Bytes raw_deflate(std::span<const std::uint8_t> bytes) {
  z_stream zs{};
  if (deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // deflateBound covers the worst case, so one Z_FINISH call must end the stream; any other result
  // throws, after deflateEnd has freed the state.
  Bytes out(deflateBound(&zs, bytes.size()));
  zs.next_in = const_cast<Bytef*>(bytes.data());
  zs.avail_in = static_cast<uInt>(bytes.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

namespace {

// Ignores h.unpacked: callers settle which size to declare and pass it in.
ByteBuilder header_bytes(const ProjectHeader& h, std::uint32_t unpacked, std::uint32_t length) {
  ByteBuilder b;
  b.bytes({0x89, 'C', 'V', 'P', 0x0D, 0x0A, 0x1A, 0x0A})
      .u16le(h.version)
      .u8(h.flags)
      .u8(h.reserved)
      .u32le(unpacked)
      .u32le(length);
  return b;
}

}  // namespace

Bytes plain_project_payload(std::span<const std::uint8_t> payload, std::uint32_t unpacked,
                            ProjectHeader header) {
  if (header.unpacked != 0) unpacked = header.unpacked;
  ByteBuilder b = header_bytes(header, unpacked, static_cast<std::uint32_t>(payload.size()));
  b.bytes(payload);
  return b.take();
}

Bytes plain_project(std::span<const std::uint8_t> chunks, ProjectHeader header) {
  return plain_project_payload(raw_deflate(chunks), static_cast<std::uint32_t>(chunks.size()),
                               header);
}

std::array<std::uint8_t, 32> test_project_key() {
  // Each byte is i * 29 + 7 cut to 8 bits: 7, 36, 65 and so on, with i = 9 giving 268 - 256 = 12.
  std::array<std::uint8_t, 32> key;
  for (std::size_t i = 0; i < key.size(); ++i)
    key[i] = static_cast<std::uint8_t>(i * 29 + 7);
  return key;
}

Bytes sealed_project(std::span<const std::uint8_t> chunks, std::span<const std::uint8_t, 32> key,
                     std::uint8_t key_id, ProjectHeader header) {
  Bytes payload = raw_deflate(chunks);
  // Zero flags become 0x02, so a sealed container can't be made with flags of 0.
  if (header.flags == 0) header.flags = 0x02;
  const std::uint32_t unpacked =
      header.unpacked != 0 ? header.unpacked : static_cast<std::uint32_t>(chunks.size());
  // The length counts the ciphertext, which GCM keeps as long as the payload, plus the 16-byte
  // tag, but not the key id or nonce.
  ByteBuilder b = header_bytes(header, unpacked, static_cast<std::uint32_t>(payload.size() + 16));
  b.u8(key_id);
  for (int i = 0; i < 12; ++i)
    b.u8(static_cast<std::uint8_t>(0xA0 + i));
  Bytes head = b.take();
  // The nonce follows 20 header bytes and the key id, hence 21. The span points into head, so head
  // mustn't grow until the encryption is done.
  const std::span<const std::uint8_t> nonce(head.data() + 21, 12);

  CipherContext ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  Bytes sealed(payload.size() + 16);
  // The order matters: the nonce length is set before the key and nonce, the associated data (null
  // output) goes in before the payload, and the tag can be read only after the final call. That
  // call adds no bytes in GCM, so the tag lands right behind the ciphertext.
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, head.data(), static_cast<int>(head.size())) !=
          1 ||
      EVP_EncryptUpdate(ctx.get(), sealed.data(), &len, payload.data(),
                        static_cast<int>(payload.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), sealed.data() + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, sealed.data() + payload.size()) != 1)
    throw std::runtime_error("seal");
  head.insert(head.end(), sealed.begin(), sealed.end());
  return head;
}

std::optional<Summary> summary_of_meta(std::string_view meta) {
  auto file = read_project_file(plain_project(project_chunk("META", meta)), std::nullopt);
  // A container the reader refuses and one without a summary both give nullopt.
  return file ? file->summary : std::nullopt;
}

}  // namespace skein::test
