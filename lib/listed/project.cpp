#include "listed/project.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "codec/inflate.h"
#include "common/bytes.h"
#include "common/sizes.h"
#include "common/text.h"
#include "listed/cipher_context.h"
#include "platform/file.h"

namespace skein {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'C', 'V', 'P', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint16_t kVersion = 2;
constexpr std::uint8_t kSealedFlag = 0x02;
constexpr std::size_t kPlainHeader = 20;
constexpr std::size_t kSealedHeader = 33;  // also the associated data of the cipher
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::uint8_t kKeyId = 1;
constexpr std::size_t kChunkHead = 8;

std::optional<std::vector<std::uint8_t>> open_gcm(std::span<const std::uint8_t, 32> key,
                                                  std::span<const std::uint8_t> ciphertext,
                                                  std::span<const std::uint8_t> tag,
                                                  std::span<const std::uint8_t> associated,
                                                  std::span<const std::uint8_t> nonce) {
  if (nonce.size() != kNonceSize || tag.size() != kTagSize) return std::nullopt;
  if (ciphertext.size() > std::size_t{std::numeric_limits<int>::max()} ||
      associated.size() > std::size_t{std::numeric_limits<int>::max()})
    return std::nullopt;
  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::nullopt;
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1)
    return std::nullopt;
  int len = 0;
  if (!associated.empty() && EVP_DecryptUpdate(ctx.get(), nullptr, &len, associated.data(),
                                               static_cast<int>(associated.size())) != 1)
    return std::nullopt;
  std::vector<std::uint8_t> plain(ciphertext.size() + kTagSize);
  int written = 0;
  if (!ciphertext.empty()) {
    if (EVP_DecryptUpdate(ctx.get(), plain.data(), &len, ciphertext.data(),
                          static_cast<int>(ciphertext.size())) != 1)
      return std::nullopt;
    written = len;
  }
  std::array<std::uint8_t, kTagSize> expected;
  std::memcpy(expected.data(), tag.data(), kTagSize);
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, expected.data()) != 1)
    return std::nullopt;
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
constexpr std::array<std::string_view, 5> kSummaryKeys = {"size_mm", "thread_list", "stitches",
                                                          "colors", "trims"};
struct TooDeep {};

// Parses the META document, keeping only the members the summary reads: the rest is checked as
// JSON but never built, so what the document costs in memory follows what is used.
nlohmann::json parse_meta(std::span<const std::uint8_t> data) {
  using Event = nlohmann::json::parse_event_t;
  bool root_is_object = false;
  auto keep = [&root_is_object](int depth, Event event, nlohmann::json& parsed) {
    const bool opens = event == Event::object_start || event == Event::array_start;
    if (opens && depth >= kMaxMetaDepth) throw TooDeep{};
    if (depth == 0 && opens) root_is_object = event == Event::object_start;
    if (depth != 1) return true;
    if (root_is_object) {
      if (event != Event::key) return true;
      const auto& name = parsed.get_ref<const std::string&>();
      return std::find(kSummaryKeys.begin(), kSummaryKeys.end(), name) != kSummaryKeys.end();
    }
    return false;  // the elements of a root array are never read
  };
  try {
    return nlohmann::json::parse(data.begin(), data.end(), keep, false);
  } catch (const TooDeep&) {
    return nlohmann::json(nlohmann::json::value_t::discarded);
  }
}

// The thread of one `thread_list` entry, or none when the entry gives none.
std::optional<Thread> thread_from_entry(const nlohmann::json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto color = entry.find("color");
  if (color == entry.end() || !color->is_string()) return std::nullopt;
  std::string_view text = color->get_ref<const std::string&>();
  while (!text.empty() && text.front() == '#')
    text.remove_prefix(1);
  if (text.empty() || text == "+" || text == "-") return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  std::uint64_t value = 0;
  for (char c : text) {
    int digit = hex_value(c);
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint64_t>(digit);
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

// Steps over the entries of a `thread_list` array, yielding one Thread per usable entry.
class ThreadListCursor {
 public:
  explicit ThreadListCursor(const nlohmann::json& entries) : entries_(&entries) {}
  std::optional<Thread> next();

 private:
  const nlohmann::json* entries_;
  std::size_t at_ = 0;
};

std::optional<Thread> ThreadListCursor::next() {
  if (!entries_->is_array()) return std::nullopt;
  while (at_ < entries_->size()) {
    auto thread = thread_from_entry((*entries_)[at_++]);
    if (thread) return thread;
  }
  return std::nullopt;
}

// Every usable entry's Thread, in order; nothing when `entries` isn't an array.
std::vector<Thread> read_thread_list(const nlohmann::json& entries) {
  std::vector<Thread> threads;
  ThreadListCursor cursor(entries);
  while (auto thread = cursor.next())
    threads.push_back(std::move(*thread));
  return threads;
}

// A project's summary from its META document: none unless `size_mm` is an array; a value of
// the wrong type under any other key counts as 0 (or no threads). The preview is not used.
std::optional<Summary> project_summary(const nlohmann::json& meta) {
  if (!meta.is_object()) return std::nullopt;
  auto size = meta.find("size_mm");
  if (size == meta.end() || !size->is_array()) return std::nullopt;
  Summary summary;
  if (auto threads = meta.find("thread_list"); threads != meta.end())
    summary.threads = read_thread_list(*threads);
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

// The inflated payload, read as it is inflated and never past the unpacked size, so that a
// payload is never held whole and its chunks can be refused as soon as they can't fit.
class PayloadStream {
 public:
  PayloadStream(std::span<const std::uint8_t> payload, std::size_t limit)
      : input_(payload), inflater_(input_, InflateFormat::Raw), left_(limit), to_inflate_(limit) {}

  // What the unpacked size still allows.
  std::size_t left() const { return left_; }

  // Fills `out` as far as the payload goes; none for a broken stream. A stream that ends early
  // ends the payload there.
  std::optional<std::size_t> read(std::span<std::uint8_t> out) {
    out = out.first(std::min(out.size(), left_));
    std::size_t filled = 0;
    while (filled < out.size()) {
      if (ready_.empty() && !refill()) return std::nullopt;
      if (ready_.empty()) break;
      const std::size_t n = std::min(ready_.size(), out.size() - filled);
      std::memcpy(out.data() + filled, ready_.data(), n);
      ready_ = ready_.subspan(n);
      filled += n;
    }
    left_ -= filled;
    return filled;
  }

  // The next `n` bytes, which the caller has checked fit in what is left; none when the
  // payload ends first or breaks. Memory is taken only as the data arrives.
  std::optional<std::vector<std::uint8_t>> take(std::size_t n) {
    std::vector<std::uint8_t> data;
    data.reserve(n);
    while (data.size() < n) {
      const std::size_t at = data.size();
      data.resize(at + std::min(n - at, kPiece));
      auto got = read(std::span(data).subspan(at));
      if (!got || *got != data.size() - at) return std::nullopt;
    }
    return data;
  }

  // Steps over the next `n` bytes, as take does, without keeping them.
  bool skip(std::size_t n) {
    std::array<std::uint8_t, 4 * kKiB> scratch;
    while (n > 0) {
      auto got = read(std::span(scratch).first(std::min(n, scratch.size())));
      if (!got || *got == 0) return false;
      n -= *got;
    }
    return true;
  }

 private:
  static constexpr std::size_t kPiece = kMiB;

  // False for a broken stream; an empty piece at its end. The stream past the unpacked size is
  // never inflated, so nothing there is checked.
  bool refill() {
    if (ended_ || to_inflate_ == 0) return true;
    if (buffer_.empty()) buffer_.resize(64 * kKiB);
    auto n = inflater_.read(std::span(buffer_).first(std::min(buffer_.size(), to_inflate_)));
    if (!n.ok() && n.error().fault != InflateFault::Incomplete) return false;
    if (!n.ok() || *n == 0) {
      ended_ = true;
      return true;
    }
    ready_ = std::span(buffer_).first(*n);
    to_inflate_ -= *n;
    return true;
  }

  BytesInput input_;
  Inflater inflater_;
  std::size_t left_;
  std::size_t to_inflate_;
  std::vector<std::uint8_t> buffer_;
  std::span<const std::uint8_t> ready_;
  bool ended_ = false;
};

}  // namespace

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
    const std::uint16_t version = load_u16_le(bytes.data() + 8);
    if (version != kVersion) return std::nullopt;
    const std::uint8_t flags = bytes[10];
    if ((flags & ~kSealedFlag) != 0 || bytes[11] != 0) return std::nullopt;
    const std::uint32_t unpacked = load_u32_le(bytes.data() + 12);
    if (unpacked > kMaxProjectUnpacked) return std::nullopt;
    const std::uint64_t length = load_u32_le(bytes.data() + 16);

    std::optional<std::vector<std::uint8_t>> opened;
    std::span<const std::uint8_t> payload;
    if (flags == kSealedFlag) {
      if (bytes.size() <= 32 || kSealedHeader + length > bytes.size()) return std::nullopt;
      if (!key) return std::nullopt;
      opened =
          decrypt_project_payload(bytes[20], bytes.subspan(kSealedHeader, length),
                                  bytes.first(kSealedHeader), bytes.subspan(21, kNonceSize), *key);
      if (!opened) return std::nullopt;
      payload = *opened;
    } else {
      if (kPlainHeader + length > bytes.size()) return std::nullopt;
      payload = bytes.subspan(kPlainHeader, length);
    }

    // The payload is walked as it is inflated: a chunk that can't fit in what the unpacked size
    // leaves refuses the file before any of it is inflated.
    PayloadStream chunks(payload, unpacked);
    struct Cleanse {
      std::optional<std::vector<std::uint8_t>>& opened;
      ~Cleanse() {
        if (opened) OPENSSL_cleanse(opened->data(), opened->size());
      }
    } cleanse{opened};

    ProjectFile project;
    nlohmann::json meta;
    bool have_meta = false;
    for (;;) {
      std::array<std::uint8_t, kChunkHead> head;
      auto got = chunks.read(head);
      if (!got) return std::nullopt;
      // Fewer than 8 bytes end the list, and the stream with them.
      if (*got < kChunkHead) break;
      const std::uint64_t n = load_u32_le(head.data() + 4);
      if (n > chunks.left()) return std::nullopt;
      const auto size = static_cast<std::size_t>(n);
      if (std::memcmp(head.data(), "PREV", 4) == 0) {
        auto data = chunks.take(size);
        if (!data) return std::nullopt;
        project.preview = std::move(*data);
      } else if (std::memcmp(head.data(), "META", 4) == 0) {
        auto data = chunks.take(size);
        if (!data) return std::nullopt;
        meta = parse_meta(*data);
        have_meta = !meta.is_discarded();
      } else if (!chunks.skip(size)) {
        return std::nullopt;
      }
    }
    if (!have_meta) return std::nullopt;
    project.summary = project_summary(meta);
    return project;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace skein
