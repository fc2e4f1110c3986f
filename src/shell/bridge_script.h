#pragma once
// The script injected into the page before its own scripts run. It defines the one global object
// through which the page reaches the native side:
//
//   window.__KESTROVA_IPC__ = {
//     invoke(cmd, args) -> Promise   resolves with the command's JSON result, rejects with its
//                                    error text as a plain string
//     listen(event, handler) -> Promise<unlisten>
//     convertFileSrc(path) -> URL    a local file's URL on the media server
//     platform, samplePath
//   }

#include <string>
#include <string_view>

namespace kestrova::shell {

// Name of the script message handler that carries invocations.
inline constexpr const char* kMessageHandlerName = "kestrova";

struct BridgeScriptConfig {
  std::string nonce;           // sent with every invocation; the native side refuses others
  std::string media_base_url;  // "http://127.0.0.1:PORT/TOKEN"
  std::string platform;        // "linux" or "macos"
  std::string sample_path;     // the demonstration clip on disk
};

std::string bridge_script(const BridgeScriptConfig& config);

// The expression that hands one event to the page's listeners.
std::string event_delivery_script(std::string_view event_message_json);

}  // namespace kestrova::shell
