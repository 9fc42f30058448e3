/*
 * Answers the web view's policy questions so that it stays on the program's own page.
 * keep_to_own_page connects the handler, which lets a navigation through when is_own_page accepts
 * its address and ignores it otherwise; page_calls.cpp applies the same test before it runs a
 * command.
 */
#include "shell/navigation.h"

#include <string_view>

#include "backend/app_info.h"

namespace skein {

namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(navigation);
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      if (is_own_page(webkit_uri_request_get_uri(request)))
        webkit_policy_decision_use(decision);
      else
        webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

bool is_own_page(const char* uri) {
  std::string_view text = uri ? uri : "";
  // The slash must follow at once, so a longer host that begins with the same text is refused, as
  // are the bare origin and a null address.
  return text.starts_with(page_origin) && text.size() > page_origin.size() &&
         text[page_origin.size()] == '/';
}

void keep_to_own_page(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

}  // namespace skein
