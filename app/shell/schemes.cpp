#include "shell/schemes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/app_info.h"
#include "backend/page_files.h"
#include "backend/thumb_scheme.h"
#include "shell/main_loop.h"

namespace skein {

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

void answer_request(WebKitURISchemeRequest* request, int status, std::string_view media_type,
                    const Headers& headers, std::vector<std::uint8_t> body) {
  auto* held = new std::vector<std::uint8_t>(std::move(body));
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      held->data(), held->size(),
      [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, held);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, guint(status), nullptr);
  std::string type(media_type);
  if (!type.empty()) webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // The response takes the headers over.
  SoupMessageHeaders* fields = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Headers set after the content type replace it; without it here, nosniff refuses the
  // page's style sheet and scripts.
  if (!type.empty()) soup_message_headers_append(fields, "Content-Type", type.c_str());
  for (const auto& [name, value] : headers)
    if (name != "Content-Type" || type.empty())
      soup_message_headers_append(fields, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, fields);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

void serve_page_request(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto file = page_file(embedded_page_files(), path ? path : "");
  if (!file) {
    answer_request(request, 404, "text/plain", {}, {});
    return;
  }
  answer_request(request, 200, page_media_type(path),
                 {{"Content-Security-Policy", std::string(content_security_policy)},
                  {"X-Content-Type-Options", "nosniff"}},
                 std::move(*file));
}

void answer_thumb(WebKitURISchemeRequest* request, SchemeReply reply) {
  std::string media_type;
  for (const auto& [name, value] : reply.headers)
    if (name == "Content-Type") media_type = value;
  answer_request(request, reply.status, media_type, reply.headers, std::move(reply.body));
}

// Cached pictures are read on a few threads: a grid drawn anew asks for a hundred at once.
constexpr unsigned thumb_threads = 4;

void serve_thumb_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& thumbs = *static_cast<ThumbServer*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto held = main_loop_owned(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                              unref_object<WebKitURISchemeRequest>);
  // A picture on a slow disk must not hold up the window: the file is read on one of the
  // server's threads, and the request finished on the main loop.
  thumbs.serve(std::string(uri ? uri : ""), [held](SchemeReply reply) {
    on_main_loop(
        [held, reply = std::move(reply)]() mutable { answer_thumb(held.get(), std::move(reply)); });
  });
}

}  // namespace

void register_schemes(WebKitWebContext* context, std::shared_ptr<Shared> shared) {
  std::string page_scheme_name(page_scheme);
  webkit_web_context_register_uri_scheme(context, page_scheme_name.c_str(), serve_page_request,
                                         nullptr, nullptr);
  // The server goes with the context, on the main loop: the reads under way end, and the
  // requests still waiting are answered as misses.
  webkit_web_context_register_uri_scheme(
      context, "thumb", serve_thumb_request, new ThumbServer(std::move(shared), thumb_threads),
      [](gpointer data) { delete static_cast<ThumbServer*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {page_scheme_name.c_str(), "thumb"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
}

}  // namespace skein
