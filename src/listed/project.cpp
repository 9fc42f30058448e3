/*
 * Reads a project container from bytes in memory: it checks the header, opens the payload if it is
 * sealed, inflates it and walks the chunks inside. The META chunk goes through a filtering JSON
 * parser, and its result goes to the summary code, which in turn uses the thread list cursor. Each
 * stage answers a fault with none, and exceptions from JSON or allocation end the same way. The
 * parser's list of kept keys and the keys looked up by the summary have to agree.
 */
#include "src/listed/project.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "engine/src/common/text.h"
#include "platform/file.h"
#include "src/codec/inflate.h"
#include "src/listed/project_internal.h"

namespace skein {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'C', 'V', 'P', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint16_t kVersion = 2;
constexpr std::uint8_t kSealedFlag = 0x02;
constexpr std::size_t kPlainHeader = 20;
// The 20 plain bytes, then one byte of key id and 12 of nonce, so the sealed payload starts at
// offset 33.
constexpr std::size_t kSealedHeader = 33;  // also the associated data of the cipher
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::uint8_t kKeyId = 1;
constexpr std::size_t kChunkHead = 8;

// Reads four bytes without a bounds check, so callers test the size first. Each byte is widened
// before its shift, because a top byte of 0x80 or more shifted by 24 as an int would run into the
// sign bit.
std::uint32_t u32le(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// Decrypts and authenticates in the order OpenSSL needs: cipher, nonce length, key and nonce,
// associated data, ciphertext, then the expected tag before the final call.
std::optional<std::vector<std::uint8_t>> open_gcm(std::span<const std::uint8_t, 32> key,
                                                  std::span<const std::uint8_t> ciphertext,
                                                  std::span<const std::uint8_t> tag,
                                                  std::span<const std::uint8_t> associated,
                                                  std::span<const std::uint8_t> nonce) {
  if (nonce.size() != kNonceSize || tag.size() != kTagSize) return std::nullopt;
  // OpenSSL takes lengths as int, so larger sizes can't go through the casts below.
  if (ciphertext.size() > std::size_t{std::numeric_limits<int>::max()} ||
      associated.size() > std::size_t{std::numeric_limits<int>::max()})
    return std::nullopt;
  std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::nullopt;
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1)
    return std::nullopt;
  int len = 0;
  // A null output pointer marks these bytes as associated data: they enter the tag but produce no
  // plaintext.
  if (!associated.empty() && EVP_DecryptUpdate(ctx.get(), nullptr, &len, associated.data(),
                                               static_cast<int>(associated.size())) != 1)
    return std::nullopt;
  // The extra 16 bytes give the final call a real buffer even when the ciphertext is empty; the
  // resize at the end drops them.
  std::vector<std::uint8_t> plain(ciphertext.size() + kTagSize);
  int written = 0;
  if (!ciphertext.empty()) {
    if (EVP_DecryptUpdate(ctx.get(), plain.data(), &len, ciphertext.data(),
                          static_cast<int>(ciphertext.size())) != 1)
      return std::nullopt;
    written = len;
  }
  // The control call takes a non-const pointer, so the tag is copied out of the read-only input.
  std::array<std::uint8_t, kTagSize> expected;
  std::memcpy(expected.data(), tag.data(), kTagSize);
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, expected.data()) != 1)
    return std::nullopt;
  // The tag is only compared here, so everything in the buffer is unverified until this call
  // succeeds. On failure it is wiped instead of being returned.
  if (EVP_DecryptFinal_ex(ctx.get(), plain.data() + written, &len) != 1) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  plain.resize(static_cast<std::size_t>(written + len));
  return plain;
}

// A JSON integer that is 0 or more, as nlohmann stores it (positive integers are unsigned,
// negative ones signed); floats never count, even 12.0.
std::optional<std::uint64_t> non_negative_integer(const nlohmann::json& value) {
  // The unsigned test comes first because nlohmann also reports unsigned values as integers, and
  // one above the int64 maximum would not survive the signed read below.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    auto v = value.get<std::int64_t>();
    if (v >= 0) return static_cast<std::uint64_t>(v);
  }
  return std::nullopt;
}

// JSON readers bound how deep a document may nest; without a bound a small file of "[[[["
// unpacks into millions of nested values and gigabytes of memory.
constexpr int kMaxMetaDepth = 128;
// Has to hold each key that project_summary looks up: one missing here is dropped during the parse
// and then reads as absent.
constexpr std::array<std::string_view, 5> kSummaryKeys = {"size_mm", "thread_list", "stitches",
                                                          "colors", "trims"};
// Thrown from the parser callback to stop the parse outright; returning false there would only
// drop the value and carry on.
struct TooDeep {};

// Parses the META document, keeping only the members the summary reads: the rest is checked as
// JSON but never built, so what the document costs in memory follows what is used.
nlohmann::json parse_meta(std::span<const std::uint8_t> data) {
  using Event = nlohmann::json::parse_event_t;
  bool root_is_object = false;
  auto keep = [&root_is_object](int depth, Event event, nlohmann::json& parsed) {
    const bool opens = event == Event::object_start || event == Event::array_start;
    // The root opens at depth 0, so depths 0 to 127 pass and a 129th nested level throws.
    if (opens && depth >= kMaxMetaDepth) throw TooDeep{};
    if (depth == 0 && opens) root_is_object = event == Event::object_start;
    if (depth != 1) return true;
    if (root_is_object) {
      // The choice is made once, at the key; the values that follow it need no second test.
      if (event != Event::key) return true;
      const auto& name = parsed.get_ref<const std::string&>();
      return std::find(kSummaryKeys.begin(), kSummaryKeys.end(), name) != kSummaryKeys.end();
    }
    return false;  // the elements of a root array are never read
  };
  try {
    // With exceptions off, broken JSON comes back as a discarded value, the same result as too
    // deep a nesting, so the caller has one test for both.
    return nlohmann::json::parse(data.begin(), data.end(), keep, false);
  } catch (const TooDeep&) {
    return nlohmann::json(nlohmann::json::value_t::discarded);
  }
}

}  // namespace

// Splits the tag off the end and runs the cipher inside the key's callback, so the raw key bytes
// are not copied here. A payload of exactly 16 bytes is a tag over empty ciphertext and is still
// checked.
std::optional<std::vector<std::uint8_t>> decrypt_project_payload(
    std::uint8_t key_id, std::span<const std::uint8_t> sealed,
    std::span<const std::uint8_t> associated, std::span<const std::uint8_t> nonce,
    const ProjectKey& key) {
  if (key_id != kKeyId) return std::nullopt;
  if (sealed.size() < kTagSize) return std::nullopt;
  auto ciphertext = sealed.first(sealed.size() - kTagSize);
  auto tag = sealed.last(kTagSize);
  return key.with_key([&](std::span<const std::uint8_t, 32> k) {
    return open_gcm(k, ciphertext, tag, associated, nonce);
  });
}

std::optional<ProjectFile> read_project_file(std::span<const std::uint8_t> bytes,
                                             const std::optional<ProjectKey>& key) {
  try {
    if (bytes.size() < kPlainHeader) return std::nullopt;
    if (std::memcmp(bytes.data(), kSignature.data(), kSignature.size()) != 0) return std::nullopt;
    const std::uint16_t version = static_cast<std::uint16_t>(bytes[8] | bytes[9] << 8);
    if (version != kVersion) return std::nullopt;
    const std::uint8_t flags = bytes[10];
    // Leaves 0 and 2 as the only accepted flag values, which is why a plain comparison with the
    // sealed flag is enough below.
    if ((flags & ~kSealedFlag) != 0 || bytes[11] != 0) return std::nullopt;
    // The size the file claims serves only as the inflater's limit, and a claim above 256 MiB is
    // refused before any work is done.
    const std::uint32_t unpacked = u32le(bytes.data() + 12);
    if (unpacked > kMaxProjectUnpacked) return std::nullopt;
    // Held in 64 bits so that adding a header size can't wrap. Bytes after the payload are
    // accepted, but a length running past the end is not.
    const std::uint64_t length = u32le(bytes.data() + 16);

    std::optional<std::vector<std::uint8_t>> opened;
    std::span<const std::uint8_t> payload;
    if (flags == kSealedFlag) {
      if (bytes.size() <= 32 || kSealedHeader + length > bytes.size()) return std::nullopt;
      if (!key) return std::nullopt;
      // The whole 33-byte header is the associated data, so a change to any header byte, the
      // claimed size included, makes the tag fail.
      opened =
          decrypt_project_payload(bytes[20], bytes.subspan(kSealedHeader, length),
                                  bytes.first(kSealedHeader), bytes.subspan(21, kNonceSize), *key);
      if (!opened) return std::nullopt;
      payload = *opened;
    } else {
      if (kPlainHeader + length > bytes.size()) return std::nullopt;
      payload = bytes.subspan(kPlainHeader, length);
    }

    auto inflated =
        inflate_bounded(payload, unpacked, {InflateFormat::Raw, AtLimit::Cut, ShortInput::Keep});
    // Comes before the test of the result, so the decrypted bytes are wiped when inflating reports
    // failure too. The payload span points into this buffer and must not be read afterwards.
    if (opened) OPENSSL_cleanse(opened->data(), opened->size());
    if (!inflated) return std::nullopt;
    const std::span<const std::uint8_t> chunks = *inflated;

    ProjectFile project;
    nlohmann::json meta;
    bool have_meta = false;
    std::uint64_t p = 0;
    // A chunk is a four-byte name, a little-endian length and the data: with a length of 100 at
    // offset 0, the next chunk starts at 108. Unknown names are stepped over, and a tail under 8
    // bytes is ignored, but a chunk that claims more than is left refuses the whole file.
    while (p + kChunkHead <= chunks.size()) {
      const std::uint8_t* head = chunks.data() + p;
      const std::uint64_t n = u32le(head + 4);
      if (p + kChunkHead + n > chunks.size()) return std::nullopt;
      auto data = chunks.subspan(p + kChunkHead, n);
      if (std::memcmp(head, "PREV", 4) == 0) {
        project.preview.emplace(data.begin(), data.end());
      } else if (std::memcmp(head, "META", 4) == 0) {
        meta = parse_meta(data);
        // The last META chunk decides, so one that doesn't parse cancels a good one before it.
        have_meta = !meta.is_discarded();
      }
      p += kChunkHead + n;
    }
    if (!have_meta) return std::nullopt;
    project.summary = project_summary(meta);
    return project;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Reads the color as hex after any number of leading '#' and one optional '+': "#FF8000" gives
// 16744448. Only a missing or bad color rejects the entry; a bad name or stitch count leaves that
// field at its default or 0.
std::optional<Thread> thread_from_entry(const nlohmann::json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto color = entry.find("color");
  if (color == entry.end() || !color->is_string()) return std::nullopt;
  std::string_view text = color->get_ref<const std::string&>();
  while (!text.empty() && text.front() == '#')
    text.remove_prefix(1);
  // A lone '+' has to be caught here: once the sign is removed, the loop would see no digits and
  // give color 0.
  if (text.empty() || text == "+" || text == "-") return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  std::uint64_t value = 0;
  for (char c : text) {
    int digit = hex_value(c);
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint64_t>(digit);
    // Tested after each digit, so the value never outgrows 36 bits. Leading zeros are fine, while
    // "1FFFFFFFF" is refused at its ninth digit.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  Thread thread;
  thread.color = static_cast<std::uint32_t>(value);
  auto name = entry.find("name");
  if (name != entry.end() && name->is_string()) thread.name = name->get<std::string>();
  auto stitches = entry.find("stitches");
  if (stitches != entry.end()) thread.stitches = non_negative_integer(*stitches).value_or(0);
  thread.stand_in = false;
  return thread;
}

// Keeps a pointer to the JSON value, which must outlive the cursor and stay unchanged while it is
// in use.
ThreadListCursor::ThreadListCursor(const nlohmann::json& entries) : entries_(&entries) {}

std::optional<Thread> ThreadListCursor::next() {
  if (!entries_->is_array()) return std::nullopt;
  while (at_ < entries_->size()) {
    // The position moves on before the entry is judged, so an unusable one is skipped and not
    // tried again.
    auto thread = thread_from_entry((*entries_)[at_++]);
    if (thread) return thread;
  }
  return std::nullopt;
}

std::vector<Thread> read_thread_list(const nlohmann::json& entries) {
  std::vector<Thread> threads;
  ThreadListCursor cursor(entries);
  while (auto thread = cursor.next())
    threads.push_back(std::move(*thread));
  return threads;
}

// Only size_mm decides whether there is a summary. A thread_list that isn't an array gives no
// threads, because the cursor ends at once.
std::optional<Summary> project_summary(const nlohmann::json& meta) {
  if (!meta.is_object()) return std::nullopt;
  auto size = meta.find("size_mm");
  if (size == meta.end() || !size->is_array()) return std::nullopt;
  Summary summary;
  if (auto threads = meta.find("thread_list"); threads != meta.end())
    summary.threads = read_thread_list(*threads);
  // A missing or non-numeric element counts as 0, so a size_mm of [100.5] gives a width of 100.5
  // and a height of 0.
  auto length = [&](std::size_t i) -> float {
    if (i >= size->size() || !(*size)[i].is_number()) return 0;
    double value = (*size)[i].get<double>();
    // A double beyond float's range has no float to become; it is as large as a float can be.
    if (value > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (value < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
  };
  summary.width_mm = length(0);
  summary.height_mm = length(1);
  auto count = [&](const char* key) {
    auto value = meta.find(key);
    return value == meta.end() ? 0 : non_negative_integer(*value).value_or(0);
  };
  summary.stitches = count("stitches");
  summary.color_stops = count("colors");
  summary.trims = count("trims");
  summary.jumps = 0;
  return summary;
}

}  // namespace skein
