#pragma once

namespace skein {

// Lowers the calling thread's processor and disk priority so scanning yields to the user's
// own work. Failures are ignored: the scan is only slower to give way.
void enter_background_mode();

}  // namespace skein
