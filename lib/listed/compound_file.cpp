/*
 * Reads single streams out of a compound file held in memory, with libgsf handling the container
 * format. CompoundFile::open checks the header itself before the library sees the bytes, then
 * builds two objects in State: a memory input over the caller's bytes and an infile that parses
 * it. read_root_stream looks a name up in that infile and copies the stream out, so its result no
 * longer depends on the caller's bytes.
 */
#include "listed/compound_file.h"
#include "common/bytes.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>

#include <array>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "common/owned.h"

namespace skein {
namespace {

constexpr std::size_t kHeaderSize = 512;
constexpr std::array<std::uint8_t, 8> kSignature = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::uint16_t kLittleEndian = 0xFFFE;
constexpr std::uint16_t kVersion3 = 3, kVersion4 = 4;
constexpr std::uint16_t kSectorShift3 = 9, kSectorShift4 = 12;
constexpr std::uint16_t kMiniSectorShift = 6;

}  // namespace

struct CompoundFile::State {
  Owned<GsfInput, g_object_unref> input;
  Owned<GsfInfile, g_object_unref> root;  // reads `input`, so it goes first
};

bool compound_header_ok(std::span<const std::uint8_t> bytes) {
  // The fixed offsets read below reach byte 33, so the length check has to come first.
  if (bytes.size() < kHeaderSize) return false;
  if (std::memcmp(bytes.data(), kSignature.data(), kSignature.size()) != 0) return false;
  if (load_u16_le(&bytes[28]) != kLittleEndian) return false;
  const std::uint16_t version = load_u16_le(&bytes[26]);
  const std::uint16_t sector_shift = load_u16_le(&bytes[30]);
  if (!(version == kVersion3 && sector_shift == kSectorShift3) &&
      !(version == kVersion4 && sector_shift == kSectorShift4))
    return false;
  return load_u16_le(&bytes[32]) == kMiniSectorShift;
}

std::optional<CompoundFile> CompoundFile::open(std::span<const std::uint8_t> bytes) {
  if (!compound_header_ok(bytes)) return std::nullopt;
  State* state = new (std::nothrow) State;
  if (!state) return std::nullopt;
  // The object owns the state from here on, so each early return below frees it along with
  // whatever it already holds.
  CompoundFile file(state);
  // The library reads the caller's bytes in place; they outlive this object.
  state->input.reset(
      gsf_input_memory_new(bytes.data(), static_cast<gsf_off_t>(bytes.size()), FALSE));
  if (!state->input) return std::nullopt;
  g_autoptr(GError) error = nullptr;
  state->root.reset(gsf_infile_msole_new(state->input.get(), &error));
  if (!state->root) return std::nullopt;
  return file;
}

CompoundFile::CompoundFile(CompoundFile&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)) {}

CompoundFile& CompoundFile::operator=(CompoundFile&& other) noexcept {
  // Without this check, assigning an object to itself would delete its state and leave it pointing
  // at freed memory.
  if (this != &other) {
    delete state_;
    state_ = std::exchange(other.state_, nullptr);
  }
  return *this;
}

CompoundFile::~CompoundFile() {
  delete state_;
}

std::optional<std::vector<std::uint8_t>> CompoundFile::read_root_stream(
    std::string_view name) const {
  // A moved-from object has no state and gives none.
  if (!state_ || !state_->root) return std::nullopt;
  // The lookup takes a C string, and a string_view need not end in a zero byte.
  const std::string wanted(name);
  Owned<GsfInput, g_object_unref> owned(
      gsf_infile_child_by_name(state_->root.get(), wanted.c_str()));
  if (!owned) return std::nullopt;
  GsfInput* child = owned.get();
  // Storages are infiles with children (possibly none); a stream is not an infile.
  if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) return std::nullopt;
  const gsf_off_t size = gsf_input_size(child);
  // A stream can't hold more than the file it lives in; a larger size is a broken directory.
  if (size < 0 || size > gsf_input_size(state_->input.get())) return std::nullopt;
  try {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
    // An empty stream skips the read and gives an empty vector, which a caller can tell from none.
    if (size > 0 && gsf_input_read(child, static_cast<std::size_t>(size), out.data()) == nullptr)
      return std::nullopt;
    return out;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace skein
