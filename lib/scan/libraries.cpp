#include "scan/libraries.h"

#include <fontconfig/fontconfig.h>
#include <gsf/gsf-utils.h>
#include <libxml/parser.h>
#include <unicode/uclean.h>

#include <mutex>

#include "svg/text.h"

namespace skein {

// What each library the workers call needs:
// - libgsf registers its object types in unlocked get-type functions (two threads at once fail
//   with "cannot register existing type"); gsf_init registers them all.
// - libxml2 (the SVG facts, and librsvg, which parses with it) wants xmlInitParser on one thread
//   before any other use.
// - fontconfig: the facts' own font set is built once under a lock, but building it here keeps
//   the slow load out of the first SVG; librsvg's text uses the default configuration, which
//   FcInit loads.
// - ICU loads its case data lazily; u_init loads it here.
// - GLib's type system sets itself up at load; cairo, pango, librsvg, libjpeg, giflib, libwebp,
//   libspng, zlib and libcrypto keep per-call state or set themselves up under their own locks.
void prepare_libraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    gsf_init();
    xmlInitParser();
    FcInit();
    svg::system_fonts();
    UErrorCode status = U_ZERO_ERROR;
    // A failure here shows again, and is handled, where the case data is used.
    u_init(&status);
  });
}

}  // namespace skein
