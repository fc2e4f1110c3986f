#include "shell/page_scheme.h"

#include <libsoup/soup.h>

#include <string>

#include "shell/asset_table.h"
#include "shell/gobject_ptr.h"

namespace kestrova::shell {
namespace {

constexpr std::string_view kNotFoundBody = "Not found";

void finish(WebKitURISchemeRequest* request, guint status, std::string body, std::string_view content_type) {
  auto length = static_cast<gint64>(body.size());
  // The bytes keep the string alive until WebKit has read the stream.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  std::string type(content_type);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  // Without headers of its own a response shows the page no Content-Type at all (fetch() reads
  // null), so the type is also sent as a header.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", type.c_str());
  soup_message_headers_set_content_length(headers, length);
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve_page_file(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto file = find_page_file(path ? path : "");
  if (!file) return finish(request, 404, std::string(kNotFoundBody), "text/plain");
  finish(request, 200, std::move(file->content), file->content_type);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kPageScheme, serve_page_file, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure: the page is a trustworthy origin (local storage, module scripts, loopback media).
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

}  // namespace kestrova::shell
