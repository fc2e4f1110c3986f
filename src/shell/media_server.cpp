/*
 * Serves local files over HTTP on a loopback port, from a thread with its own GLib context.
 * start() launches that thread and blocks until it reports a port or an error; the destructor
 * stops the loop and joins. Each request passes the method, host and token path checks before its
 * file is opened, then goes out whole or as one byte range. Bodies are streamed: each chunk
 * written triggers the read of the next, so a large file is never held in memory.
 */
#include "shell/media_server.h"

#include <libsoup/soup.h>

#include <future>
#include <string_view>

#include "platform/regular_file.h"
#include "shell/byte_range.h"
#include "shell/content_type.h"
#include "shell/gobject_ptr.h"
#include "shell/media_url.h"

namespace kestrova::shell {
namespace {

// The largest single read, and so about what one response holds in memory at a time.
constexpr std::size_t kChunkSize = 256 * 1024;
constexpr const char* kStreamKey = "kestrova-media-stream";

// One response body being read from disk, one chunk ahead of the socket. Owned by its message.
struct FileStream {
  platform::RegularFile file;
  // The next byte to read. It grows by what `remaining` loses, so their sum stays at the end of
  // the range until a read fails.
  std::uint64_t offset = 0;
  std::uint64_t remaining = 0;
};

void close_connection(SoupServerMessage* message) {
  if (GSocket* socket = soup_server_message_get_socket(message)) g_socket_close(socket, nullptr);
}

// Appends the next chunk, or completes the body when the range has been sent.
void append_next_chunk(SoupServerMessage* message, FileStream& stream) {
  // A range of 600000 bytes is read as 262144, 262144 and 75712 bytes if no read comes up short;
  // the fourth call finds nothing remaining and completes the body.
  SoupMessageBody* body = soup_server_message_get_response_body(message);
  if (stream.remaining == 0) {
    soup_message_body_complete(body);
    return;
  }
  // The comparison is made in 64 bits, so the cast to size_t cannot cut off a large remainder.
  std::size_t wanted = stream.remaining < kChunkSize ? static_cast<std::size_t>(stream.remaining) : kChunkSize;
  auto* buffer = static_cast<char*>(g_malloc(wanted));
  std::int64_t got = stream.file.read_at(stream.offset, buffer, wanted);
  if (got <= 0) {
    // The file shrank or became unreadable after the headers went out: the length promised to
    // the client can no longer be met, so the connection is dropped.
    g_free(buffer);
    // Should the wrote-chunk signal still fire, the next call completes the body instead of
    // reading the file again.
    stream.remaining = 0;
    close_connection(message);
    return;
  }
  // A short read is fine: only the bytes received are counted, and the next call goes on from
  // there.
  stream.offset += static_cast<std::uint64_t>(got);
  stream.remaining -= static_cast<std::uint64_t>(got);
  // The body takes over the buffer and frees it with g_free, which is why it comes from g_malloc.
  soup_message_body_append_take(body, reinterpret_cast<guchar*>(buffer), static_cast<gsize>(got));
}

void on_wrote_chunk(SoupServerMessage* message, gpointer) {
  auto* stream = static_cast<FileStream*>(g_object_get_data(G_OBJECT(message), kStreamKey));
  if (stream) append_next_chunk(message, *stream);
}

void delete_stream(gpointer data) { delete static_cast<FileStream*>(data); }

void answer_plain(SoupServerMessage* message, guint status) {
  soup_server_message_set_status(message, status, nullptr);
  // The body is empty. The content type replaces the one serve_file() has already set when a range
  // is refused.
  soup_server_message_set_response(message, "text/plain", SOUP_MEMORY_STATIC, nullptr, 0);
}

// Lives on the server thread's stack in serve(); the request handler gets a pointer to it.
struct ServerConfig {
  std::string token;
  std::string expected_host;  // "127.0.0.1:PORT"
};

bool host_matches(SoupServerMessage* message, const ServerConfig& config) {
  const char* host = soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Host");
  // The match is exact, port included, so "localhost:PORT" is refused as well, and so is a request
  // without a Host header.
  return host && config.expected_host == host;
}

void start_body(SoupServerMessage* message, platform::RegularFile file, std::uint64_t offset, std::uint64_t length,
                bool head_only) {
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  soup_message_headers_set_encoding(headers, SOUP_ENCODING_CONTENT_LENGTH);
  // The length is set for HEAD too, which reports the size a GET would send but gets no body.
  soup_message_headers_set_content_length(headers, static_cast<goffset>(length));
  if (head_only || length == 0) return;
  SoupMessageBody* body = soup_server_message_get_response_body(message);
  // Without this libsoup would keep every written chunk until the message ends, and the whole file
  // would build up in memory.
  soup_message_body_set_accumulate(body, FALSE);
  auto* stream = new FileStream{std::move(file), offset, length};
  // The message owns the stream from here on, so the file is closed when the message is destroyed,
  // also if the client disconnects halfway.
  g_object_set_data_full(G_OBJECT(message), kStreamKey, stream, delete_stream);
  g_signal_connect(message, "wrote-chunk", G_CALLBACK(on_wrote_chunk), nullptr);
  // The first chunk is appended by hand, because the signal fires only after a chunk has been
  // written.
  append_next_chunk(message, *stream);
}

void serve_file(SoupServerMessage* message, const std::string& path, bool head_only) {
  auto opened = platform::RegularFile::open(path);
  if (!opened) return answer_plain(message, SOUP_STATUS_NOT_FOUND);
  platform::RegularFile& file = *opened;
  // The size is read once, and the range, the headers and the body length all follow from it;
  // bytes added to the file later are not sent.
  const std::uint64_t size = file.size();

  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  soup_message_headers_replace(headers, "Accept-Ranges", "bytes");
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  soup_message_headers_set_content_type(headers, std::string(content_type_for(path)).c_str(), nullptr);

  const char* range_header = soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Range");
  auto range = parse_byte_range(range_header ? range_header : "", size);
  if (std::holds_alternative<Unsatisfiable>(range)) {
    soup_message_headers_replace(headers, "Content-Range", ("bytes */" + std::to_string(size)).c_str());
    return answer_plain(message, SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE);
  }
  if (auto* span = std::get_if<ByteSpan>(&range)) {
    // Both ends are inclusive: a span from 200 to 499 in a file of 1000 bytes gives "bytes
    // 200-499/1000".
    std::string content_range =
        "bytes " + std::to_string(span->first) + "-" + std::to_string(span->last) + "/" + std::to_string(size);
    soup_message_headers_replace(headers, "Content-Range", content_range.c_str());
    soup_server_message_set_status(message, SOUP_STATUS_PARTIAL_CONTENT, nullptr);
    return start_body(message, std::move(file), span->first, span->length(), head_only);
  }
  // A request without a usable range, neither a span nor unsatisfiable, gets the whole file.
  soup_server_message_set_status(message, SOUP_STATUS_OK, nullptr);
  start_body(message, std::move(file), 0, size, head_only);
}

void handle_request(SoupServer*, SoupServerMessage* message, const char* request_path, GHashTable*, gpointer data) {
  const auto& config = *static_cast<const ServerConfig*>(data);
  std::string_view method = soup_server_message_get_method(message);
  bool head_only = method == "HEAD";
  if (method != "GET" && !head_only) return answer_plain(message, SOUP_STATUS_METHOD_NOT_ALLOWED);
  // A page of another site that reaches this port through a name that resolves to the loopback
  // address sends its own host name here.
  if (!host_matches(message, config)) return answer_plain(message, SOUP_STATUS_FORBIDDEN);
  // libsoup hands the path over percent-decoded (and answers 400 to escapes it cannot decode).
  auto path = file_path_from_request(request_path, config.token);
  // A path that yields no file gets the same status as a file that cannot be opened, so the answer
  // does not tell them apart.
  if (!path) return answer_plain(message, SOUP_STATUS_NOT_FOUND);
  serve_file(message, *path, head_only);
}

// What the server thread reports to start(), once. An empty error means success; on failure the
// port is 0.
struct Startup {
  std::uint16_t port = 0;
  std::string error;
};

core::Result<std::uint16_t> listen_on_loopback(SoupServer* server) {
  GError* error = nullptr;
  // Port 0 lets the system pick a free port, which is then read back from the server's URI list.
  if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return core::make_error("The media server cannot listen on 127.0.0.1: " + text);
  }
  GSList* uris = soup_server_get_uris(server);
  std::uint16_t port = uris ? static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data))) : 0;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  if (port == 0) return core::make_error("The media server cannot listen on 127.0.0.1: no port");
  return port;
}

// The server thread: everything of libsoup lives here, on `context`.
void serve(GMainContext* context, GMainLoop* loop, std::string token, std::promise<Startup> started) {
  // This has to come before the server is created, because libsoup attaches its sources to the
  // thread's default context.
  g_main_context_push_thread_default(context);
  {
    auto server = GObjectPtr<SoupServer>::adopt(soup_server_new("server-header", "Kestrova", nullptr));
    auto port = listen_on_loopback(server.get());
    if (!port) {
      started.set_value({0, port.error()});
    } else {
      ServerConfig config{std::move(token), "127.0.0.1:" + std::to_string(port.value())};
      soup_server_add_handler(server.get(), nullptr, handle_request, &config, nullptr);
      // Reported from inside the running loop, so that a g_main_loop_quit() from the owner can
      // never come before g_main_loop_run() and be lost.
      Startup ready{port.value(), {}};
      auto announce = [&started, &ready]() {
        started.set_value(ready);
        return G_SOURCE_REMOVE;
      };
      GSource* idle = g_idle_source_new();
      // The callback gets a pointer to a local lambda that refers to other locals. That holds
      // because this frame stays in g_main_loop_run() while the source can run, and the source
      // removes itself after one call.
      g_source_set_callback(
          idle, [](gpointer data) -> gboolean { return (*static_cast<decltype(announce)*>(data))(); }, &announce,
          nullptr);
      g_source_attach(idle, context);
      g_source_unref(idle);
      g_main_loop_run(loop);
      soup_server_disconnect(server.get());
      // Runs what the disconnect left ready on the context, while `config` and the handler still
      // exist.
      while (g_main_context_iteration(context, FALSE)) {
      }
      // `config` ends with this block, before the server does, so the handler that points to it is
      // removed first.
      soup_server_remove_handler(server.get(), nullptr);
    }
  }
  // The server is released by now; this runs whatever its release queued, before the context stops
  // being the thread's default.
  while (g_main_context_iteration(context, FALSE)) {
  }
  g_main_context_pop_thread_default(context);
}

}  // namespace

core::Result<std::unique_ptr<MediaServer>> MediaServer::start() {
  std::unique_ptr<MediaServer> server(new MediaServer());
  server->token_ = make_access_token();
  server->context_ = g_main_context_new();
  server->loop_ = g_main_loop_new(server->context_, FALSE);
  std::promise<Startup> promise;
  auto started = promise.get_future();
  // The thread gets its own copy of the token but borrows the context and loop, which the
  // MediaServer keeps alive until the join.
  server->thread_ = std::thread(serve, server->context_, server->loop_, server->token_, std::move(promise));
  // Blocks until the thread has reported, so `port_` is set before a caller can ask for the base
  // URL.
  Startup result = started.get();
  if (!result.error.empty()) return core::make_error(result.error);  // the destructor joins the thread
  server->port_ = result.port;
  return server;
}

MediaServer::~MediaServer() {
  if (thread_.joinable()) {
    // Thread-safe: wakes the server's context and makes g_main_loop_run return.
    g_main_loop_quit(loop_);
    // The join must come before the two unrefs, since the thread uses the loop and context until
    // it ends. After a failed start the loop never ran and the thread ends by itself.
    thread_.join();
  }
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

std::string MediaServer::base_url() const { return media_base_url(port_, token_); }

}  // namespace kestrova::shell
