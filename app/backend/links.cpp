// Links, activity and version: the small commands of the about box, the notes card and the
// Activity panel.

#include "backend/links.h"

#include <fmt/format.h>

#include "backend/app_info.h"
#include "backend/commands.h"
#include "build_settings.h"
#include "common/text.h"

namespace skein {

namespace {

constexpr std::string_view kHttps = "https://";
constexpr std::string_view kMailto = "mailto:";

bool admits_site_address(std::string_view url, std::string_view domain) {
  for (std::string_view host : {"", "www.", "app."}) {
    std::string_view rest = url;
    if (!rest.starts_with(kHttps)) break;
    rest.remove_prefix(kHttps.size());
    if (!rest.starts_with(host)) continue;
    rest.remove_prefix(host.size());
    if (!rest.starts_with(domain)) continue;
    rest.remove_prefix(domain.size());
    if (rest.empty() || rest.front() == '/') return true;
  }
  return false;
}

// Exactly one address of the site: a "?" or "&" could add headers, a subject or further
// recipients to the mail, a "," or ";" another address (at any domain), and a "%" any of these
// once the mail program decodes it.
bool admits_mail_address(std::string_view url, std::string_view domain) {
  std::string at_domain = fmt::format("@{}", domain);
  return url.size() > kMailto.size() + at_domain.size() && url.starts_with(kMailto) &&
         url.ends_with(at_domain) && url.find_first_of("?&,;%") == std::string_view::npos;
}

// Spaces and control characters have no place in an address; a line break could smuggle
// more into what the system hands on.
bool holds_space_or_control(std::string_view url) {
  for (std::size_t at = 0; at < url.size();) {
    char32_t c = next_scalar(url, at);
    if (c <= 0x20 || (c >= 0x7F && c <= 0x9F) || is_unicode_space(c)) return true;
  }
  return false;
}

}  // namespace

std::string_view site_domain() {
  return build_site_domain;
}

Result<void> open_site(const AppHandle& app, const std::string& url) {
  std::string_view domain = site_domain();
  if (holds_space_or_control(url) ||
      (!admits_site_address(url, domain) && !admits_mail_address(url, domain)))
    return fail(fmt::format("Only {} links open from here.", domain));
  std::string_view shown = url;
  while (shown.starts_with(kMailto))
    shown.remove_prefix(kMailto.size());
  activity_push(*app.shared->log, ActivityCategory::Network, ActivityLevel::Info,
                fmt::format("opened {} (in the browser / email app, not this app)", url),
                fmt::format("Opened {} for you", shown));
  Result<void> opened = app.desktop->open_uri(url);
  if (!opened) return fail(fmt::format("Couldn't open it: {}", opened.error()));
  return {};
}

std::string activity_json(const AppHandle& app) {
  return activity_json(activity_snapshot(*app.shared->log));
}

std::string_view program_version() {
  return product_version;
}

bool is_developer_build() {
  return build_developer;
}

}  // namespace skein
