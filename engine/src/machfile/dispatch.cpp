/*
 * Turns the bytes of a machine file into a stitch pattern by looking up the extension in a
 * constant table of function pointers. Each match runs one reader over a fresh cursor and an empty
 * pattern, which that reader moves and fills in place. Formats whose stitches follow a header or a
 * fixed offset are put together from shared parts by small adapters, so one stitch decoder serves
 * several extensions. A failure passed up by TRY ends the read, and the caller gets the failure
 * instead of a partly filled pattern.
 */
#include "engine/src/machfile/dispatch.h"

#include <array>

#include "engine/src/machfile/cursor.h"
#include "engine/src/machfile/read/10o.h"
#include "engine/src/machfile/read/bro.h"
#include "engine/src/machfile/read/brother.h"
#include "engine/src/machfile/read/emd.h"
#include "engine/src/machfile/read/gcode.h"
#include "engine/src/machfile/read/hus.h"
#include "engine/src/machfile/read/inb.h"
#include "engine/src/machfile/read/jef.h"
#include "engine/src/machfile/read/jpx.h"
#include "engine/src/machfile/read/ksm.h"
#include "engine/src/machfile/read/max.h"
#include "engine/src/machfile/read/mit.h"
#include "engine/src/machfile/read/new.h"
#include "engine/src/machfile/read/pcs.h"
#include "engine/src/machfile/read/sew.h"
#include "engine/src/machfile/read/shv.h"
#include "engine/src/machfile/read/spx.h"
#include "engine/src/machfile/read/stc.h"
#include "engine/src/machfile/read/tajima.h"
#include "engine/src/machfile/read/tbf.h"
#include "engine/src/machfile/read/u01.h"
#include "engine/src/machfile/read/vp3.h"
#include "engine/src/machfile/read/xxx.h"
#include "engine/src/machfile/read/zhs.h"
#include "engine/src/machfile/read/zxy.h"

namespace skein {

namespace {

using Reader = Result<void> (*)(ByteCursor&, StitchPattern&);
using Decoder = void (*)(ByteCursor&, StitchPattern&);  // reads until its data ends; never fails

struct Route {
  std::string_view extension;
  Reader read;  // prepares the cursor, then runs the format's reader
};

// Both functions are template arguments, not captured values, so each instantiation is a plain
// function whose address fits Route::read.
template <Reader header, Decoder stitches>
Result<void> chain(ByteCursor& in, StitchPattern& out) {
  // The header goes first because the decoder carries on from wherever it leaves the cursor; a
  // failed header means no stitches are decoded.
  TRY(header(in, out));
  stitches(in, out);
  return {};
}

// Starts at an absolute offset whatever the file's length: a 100-byte gt file still gets position
// 512, so the decoder has to accept a start past the end.
template <std::uint64_t start, Decoder stitches>
Result<void> from(ByteCursor& in, StitchPattern& out) {
  in.pos = start;
  stitches(in, out);
  return {};
}

// The result of skipping 8 bytes is dropped, so a shorter file isn't refused here but goes on to
// read_pec.
Result<void> pec_file(ByteCursor& in, StitchPattern& out) {
  (void)read_bytes(in, 8);
  // A pec file on its own has no thread list to hand over, hence the null.
  TRY(read_pec(in, out, nullptr));
  duplicate_colors_as_stops(out);
  return {};
}

Result<void> u01_file(ByteCursor& in, StitchPattern& out) {
  TRY(reader_seek(in, 128, true));
  TRY(reader_seek(in, 128, true));
  // TRY unwraps a Result<bool> and the bool goes unused: either value counts as success, and only
  // a failure stops the route.
  TRY(read_u01_stitches(in, out, false));
  return {};
}

Result<void> stx_file(ByteCursor& in, StitchPattern& out) {
  TRY(reader_seek(in, 12, true));
  (void)read_u32_le(in);
  (void)read_u32_le(in);
  // The stitch offset is the third of three little-endian words; the two before it are read just
  // to move past them, and only this read is checked.
  std::uint32_t stitch_data = TRY(or_ends_early(read_u32_le(in)));
  TRY(reader_seek(in, stitch_data, false));
  read_exp_stitches(in, out);
  return {};
}

Result<void> new_file(ByteCursor& in, StitchPattern& out) {
  TRY(reader_seek(in, 2, true));
  return read_new_stitches(in, out);
}

Result<void> stc_file(ByteCursor& in, StitchPattern& out) {
  TRY(reader_seek(in, 40, true));
  return read_stc_stitches(in, out);
}

Result<void> jpx_file(ByteCursor& in, StitchPattern& out) {
  return read_jpx(in, out, false);
}

// Extensions are distinct, so order doesn't affect the result; with a duplicate, the first entry
// would win.
constexpr std::array kRoutes = {
    Route{"gt", from<512, read_fxy_stitches>},
    Route{"gcode", read_gcode},
    Route{"jef", read_jef},
    Route{"dst", chain<read_dst_header, read_dst_stitches>},
    Route{"exp", from<0, read_exp_stitches>},
    Route{"pec", pec_file},
    Route{"pes", read_pes},
    Route{"vp3", read_vp3},
    Route{"xxx", read_xxx},
    Route{"sew", read_sew},
    Route{"u01", u01_file},
    Route{"shv", read_shv},
    Route{"10o", read_10o},
    Route{"100", read_100},
    Route{"bro", read_bro},
    Route{"dat", read_dat},
    Route{"dsb", chain<read_dst_header, read_dsb_stitches>},
    Route{"dsz", chain<read_dst_header, read_fxy_stitches>},
    Route{"emd", read_emd},
    Route{"exy", from<256, read_dst_stitches>},
    Route{"fxy", from<256, read_fxy_stitches>},
    Route{"inb", read_inb},
    Route{"tbf", read_tbf},
    Route{"ksm", read_ksm},
    Route{"tap", from<0, read_dst_stitches>},
    Route{"spx", read_spx},
    Route{"stx", stx_file},
    Route{"phb", read_phb},
    Route{"phc", read_phc},
    Route{"new", new_file},
    Route{"max", read_max},
    Route{"mit", read_mit},
    Route{"pcd", read_pcs},
    Route{"pcq", read_pcs},
    Route{"pcs", read_pcs},
    Route{"pcm", read_pcm},
    Route{"jpx", jpx_file},
    Route{"stc", stc_file},
    Route{"zhs", read_zhs},
    Route{"zxy", read_zxy},
    Route{"hus", read_hus},
};
// The array's size is deduced from its entries, so adding or dropping a route fails to compile
// until this count is changed too.
static_assert(kRoutes.size() == 41);

}  // namespace

Result<StitchPattern> read_machine_file(std::span<const std::uint8_t> bytes,
                                        std::string_view extension) {
  for (const Route& route : kRoutes) {
    if (route.extension != extension) continue;
    ByteCursor in(bytes);
    StitchPattern out;
    TRY(route.read(in, out));
    return out;
  }
  // Reached only when no entry matched, as with "DST" or ".dst", since a match returns from inside
  // the loop.
  return fallback("a format the engine doesn't read");
}

}  // namespace skein
