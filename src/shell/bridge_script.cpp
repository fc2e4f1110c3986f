/*
 * Builds the JavaScript that joins the page to the native side. In the page, invoke posts a JSON
 * text with the nonce, command and arguments, then settles its promise from the "ok" or "err" of
 * the JSON reply. Events come the other way: event_delivery_script wraps a message in a call to
 * deliver, which runs the handlers that listen stored under the event's name. A handler is stored
 * before shell.listen is sent, so an event emitted as soon as the native side learns of the
 * listener finds it.
 */
#include "shell/bridge_script.h"

#include "core/json.h"

namespace kestrova::shell {
namespace {

// Placeholders are replaced by JSON literals, which are valid JavaScript expressions.
constexpr std::string_view kTemplate = R"JS((() => {
  "use strict";
  const nonce = @NONCE@;
  const mediaBase = @MEDIA_BASE@;
  const channel = window.webkit.messageHandlers[@HANDLER@];
  const listeners = new Map();
  const announced = new Set();

  const errorText = (error) =>
    error !== null && typeof error === "object" && "message" in error ? String(error.message) : String(error);

  function invoke(cmd, args) {
    let sent;
    try {
      sent = channel.postMessage(JSON.stringify({ nonce, cmd: String(cmd), args: args === undefined ? {} : args }));
    } catch (error) {
      return Promise.reject(errorText(error));
    }
    return sent.then(
      (text) => {
        const reply = JSON.parse(text);
        if ("err" in reply) throw reply.err;
        return reply.ok;
      },
      (error) => {
        throw errorText(error);
      },
    );
  }

  function listen(event, handler) {
    if (typeof handler !== "function") return Promise.reject("listen() needs a handler function");
    const name = String(event);
    let handlers = listeners.get(name);
    if (!handlers) listeners.set(name, (handlers = new Set()));
    const entry = { handler };
    handlers.add(entry);
    const unlisten = () => handlers.delete(entry);
    if (announced.has(name)) return Promise.resolve(unlisten);
    return invoke("shell.listen", { event: name }).then(() => {
      announced.add(name);
      return unlisten;
    });
  }

  function deliver(message) {
    const handlers = listeners.get(message.event);
    if (!handlers) return;
    for (const entry of [...handlers]) {
      try {
        entry.handler({ event: message.event, payload: message.payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  const convertFileSrc = (path) => mediaBase + String(path).split("/").map(encodeURIComponent).join("/");

  Object.defineProperty(window, "__KESTROVA_IPC__", {
    value: Object.freeze({ invoke, listen, convertFileSrc, platform: @PLATFORM@, samplePath: @SAMPLE_PATH@ }),
  });
  Object.defineProperty(window, "__KESTROVA_DELIVER__", { value: deliver });
})();
)JS";

// Each search resumes behind the text just inserted, so a value that contains its own placeholder
// is not expanded again without end. With "@HANDLER@" (9 characters) replaced by "kestrova" in its
// quotes (10), the next search starts at + 10. The placeholder must not be empty, as an empty one
// matches everywhere.
void replace_all(std::string& text, std::string_view placeholder, const std::string& value) {
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

// Adds the quotes and escapes, so a quote or backslash in a path cannot end the JavaScript string
// early.
std::string literal(std::string_view text) { return core::to_json_text(core::Json(std::string(text))); }

}  // namespace

std::string bridge_script(const BridgeScriptConfig& config) {
  std::string script(kTemplate);
  replace_all(script, "@NONCE@", literal(config.nonce));
  replace_all(script, "@MEDIA_BASE@", literal(config.media_base_url));
  replace_all(script, "@HANDLER@", literal(kMessageHandlerName));
  replace_all(script, "@PLATFORM@", literal(config.platform));
  // Filled in last, so no later replacement scans the path's own text for placeholders.
  replace_all(script, "@SAMPLE_PATH@", literal(config.sample_path));
  return script;
}

// The JSON goes in unquoted as the call's argument, so it must be one complete object with the
// "event" and "payload" that deliver reads. On a page where the bridge has not been defined, the
// && yields undefined instead of throwing.
std::string event_delivery_script(std::string_view event_message_json) {
  return "window.__KESTROVA_DELIVER__ && window.__KESTROVA_DELIVER__(" + std::string(event_message_json) + ");";
}

}  // namespace kestrova::shell
