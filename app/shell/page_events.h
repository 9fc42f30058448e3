#pragma once
// Events from the back end to the page, sent from any thread.

#include <webkit2/webkit2.h>

#include <memory>

#include "backend/shared.h"

namespace skein {

// Each event is carried to the main loop and handed to the page's bridge there; once the view
// is gone, events go nowhere.
std::shared_ptr<EventSink> make_page_events(WebKitWebView* view);

}  // namespace skein
