/*
 * Routes a file's bytes to the reader registered for its extension. A compile-time table pairs
 * each extension with a function of one common signature, and three small templates wrap readers
 * of other shapes to fit it. The public extension list and both lookups derive from that table, so
 * they can't disagree on what is supported. Each read gets a fresh cursor and pattern, and the
 * pattern is returned only if the reader succeeds.
 */
#include "machfile/dispatch.h"

#include <algorithm>
#include <array>

#include "pattern/cursor.h"
#include "readers/10o.h"
#include "readers/bro.h"
#include "readers/brother.h"
#include "readers/emd.h"
#include "readers/gcode.h"
#include "readers/hus.h"
#include "readers/inb.h"
#include "readers/jef.h"
#include "readers/jpx.h"
#include "readers/ksm.h"
#include "readers/max.h"
#include "readers/mit.h"
#include "readers/new.h"
#include "readers/pcs.h"
#include "readers/sew.h"
#include "readers/shv.h"
#include "readers/spx.h"
#include "readers/stc.h"
#include "readers/tajima.h"
#include "readers/tbf.h"
#include "readers/u01.h"
#include "readers/vp3.h"
#include "readers/xxx.h"
#include "readers/zhs.h"
#include "readers/zxy.h"

namespace skein {

namespace {

using Reader = Result<void> (*)(ByteCursor&, StitchPattern&, const ReadOptions&);
using PlainReader = Result<void> (*)(ByteCursor&, StitchPattern&);
using Decoder = void (*)(ByteCursor&, StitchPattern&);  // reads until its data ends; never fails

struct Route {
  std::string_view extension;
  Reader read;
};

// The reader is a template argument, so each instantiation is an ordinary function whose address
// fits Route::read. The options are dropped here; such a reader sees only fold_runs, through the
// pattern.
template <PlainReader read>
Result<void> plain(ByteCursor& in, StitchPattern& out, const ReadOptions&) {
  return read(in, out);
}

// The decoder starts wherever the header reader left the cursor, and a failed header returns
// before any stitch is decoded. One header reader can so serve several stitch encodings, as for
// dst, dsb and dsz.
template <PlainReader header, Decoder stitches>
Result<void> chain(ByteCursor& in, StitchPattern& out, const ReadOptions&) {
  TRY(header(in, out));
  stitches(in, out);
  return {};
}

// For formats whose start is skipped unread. A file shorter than `start` is no failure: with 100
// bytes and a start of 256 the cursor stands past the end, remaining() is 0, and the decoder finds
// no data.
template <std::uint64_t start, Decoder stitches>
Result<void> from(ByteCursor& in, StitchPattern& out, const ReadOptions&) {
  in.pos = start;
  stitches(in, out);
  return {};
}

// In the order the index has always listed the formats; the fuzz seeds count positions in it.
constexpr std::array kRoutes = {
    Route{"pec", plain<read_pec_file>},
    Route{"pes", plain<read_pes>},
    Route{"exp", from<0, read_exp_stitches>},
    Route{"dst", chain<read_dst_header, read_dst_stitches>},
    Route{"jef", plain<read_jef>},
    Route{"vp3", plain<read_vp3>},
    Route{"xxx", plain<read_xxx>},
    Route{"sew", plain<read_sew>},
    Route{"u01", plain<read_u01>},
    Route{"shv", plain<read_shv>},
    Route{"10o", plain<read_10o>},
    Route{"100", plain<read_100>},
    Route{"bro", plain<read_bro>},
    Route{"dat", plain<read_dat>},
    Route{"dsb", chain<read_dst_header, read_dsb_stitches>},
    Route{"dsz", chain<read_dst_header, read_fxy_stitches>},
    Route{"emd", plain<read_emd>},
    Route{"exy", from<256, read_dst_stitches>},
    Route{"fxy", from<256, read_fxy_stitches>},
    Route{"gt", from<512, read_fxy_stitches>},
    Route{"inb", plain<read_inb>},
    Route{"tbf", plain<read_tbf>},
    Route{"ksm", plain<read_ksm>},
    Route{"tap", from<0, read_dst_stitches>},
    Route{"spx", plain<read_spx>},
    Route{"stx", plain<read_stx>},
    Route{"phb", plain<read_phb>},
    Route{"phc", plain<read_phc>},
    Route{"new", plain<read_new>},
    Route{"max", plain<read_max>},
    Route{"mit", plain<read_mit>},
    Route{"pcd", plain<read_pcs>},
    Route{"pcq", plain<read_pcs>},
    Route{"pcm", plain<read_pcm>},
    Route{"pcs", plain<read_pcs>},
    Route{"jpx", read_jpx},
    Route{"stc", plain<read_stc>},
    Route{"zhs", plain<read_zhs>},
    Route{"zxy", plain<read_zxy>},
    Route{"gcode", plain<read_gcode>},
    Route{"hus", plain<read_hus>},
};

// Copied from kRoutes by index, so position i names the same format in both arrays.
constexpr auto kExtensions = [] {
  std::array<std::string_view, kRoutes.size()> extensions{};
  for (std::size_t i = 0; i < kRoutes.size(); ++i)
    extensions[i] = kRoutes[i].extension;
  return extensions;
}();
// The header puts the count into the returned span's type, so a new route also needs
// kMachineExtensionCount raised.
static_assert(kExtensions.size() == kMachineExtensionCount);

}  // namespace

// The span views an array with static lifetime, so a caller may keep it.
std::span<const std::string_view, kMachineExtensionCount> machine_extensions() {
  return kExtensions;
}

bool is_machine_extension(std::string_view lowered) {
  return std::find(kExtensions.begin(), kExtensions.end(), lowered) != kExtensions.end();
}

Result<StitchPattern> read_machine_file(std::span<const std::uint8_t> bytes,
                                        std::string_view extension, const ReadOptions& options) {
  for (const Route& route : kRoutes) {
    if (route.extension != extension) continue;
    ByteCursor in(bytes);
    StitchPattern out;
    // Must be set before the read, since write_stitches picks its writer from the pattern's flag.
    out.fold_runs = options.fold_runs;
    // On failure this returns at once, and the partly filled pattern is discarded.
    TRY(route.read(in, out, options));
    return out;
  }
  return fallback("a format the engine doesn't read");
}

}  // namespace skein
