// Fuzz target: one line of `kestrova ipc` (or one message of the window's bridge), read as a request,
// its arguments read as the command table's command reads them, and the answer written back. Nothing
// runs: no ffprobe, no render, no file manager.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/command_arguments.h"
#include "app/command_dispatcher.h"
#include "app/ipc_envelope.h"
#include "app/render_request.h"
#include "core/json.h"
#include "fuzz_check.h"

namespace {

using kestrova::app::ArgumentReader;
using kestrova::app::Reply;
using kestrova::core::Json;

// The first argument error a command answers with, or null when it would go on to run. Each command
// reads its leading arguments in this order, then the render commands read the options they share
// with the command table's own reader.
template <typename Value>
Reply outcome(const kestrova::core::Result<Value>& read) {
  if (!read) return kestrova::core::make_error(read.error());
  return Json(nullptr);
}

Reply read_render_arguments(std::string_view second_key, bool second_is_text, const ArgumentReader& args) {
  auto input_path = args.text("inputPath");
  if (!input_path) return outcome(input_path);
  Reply second = second_is_text ? outcome(args.text(second_key)) : outcome(args.real(second_key));
  if (!second) return second;
  auto settings = kestrova::app::read_render_settings(args);
  if (!settings || second_is_text == false) return outcome(settings);
  return outcome(kestrova::app::read_full_render_settings(args, settings.value()));
}

Reply read_arguments(std::string_view command, const ArgumentReader& args) {
  if (command == "probe_video" || command == "show_in_finder") return outcome(args.text("path"));
  if (command == "measure_render_speed") return outcome(args.text("preset"));
  if (command == "render_preview") return read_render_arguments("startSec", false, args);
  if (command == "upscale_video") return read_render_arguments("outputPath", true, args);
  if (command == "get_system_capabilities" || command == "cancel_render" || command == "stop_render") return Json(nullptr);
  return kestrova::core::make_error(kestrova::app::unknown_command_text(command));
}

// Every typed read of every key the request carries, as any command might ask for it.
void read_every_key(std::string_view command, const Json& arguments) {
  if (!arguments.is_object()) return;
  ArgumentReader args(command, arguments);
  for (const auto& item : arguments.items()) {
    const std::string& key = item.key();
    (void)args.text(key);
    (void)args.real(key);
    (void)args.boolean(key);
    (void)args.optional_text(key);
    (void)args.optional_real(key);
    auto count = args.unsigned32(key);
    if (count) FUZZ_CHECK(item.value().is_number_unsigned() && item.value().get<std::uint64_t>() == count.value());
  }
}

// The answer goes out as one line of JSON that the other side can read back.
void write_answer(const Json& id, Reply reply) {
  std::string line = kestrova::core::to_json_text(kestrova::app::answer_envelope(id, std::move(reply)));
  FUZZ_CHECK(line.find('\n') == std::string::npos);
  FUZZ_CHECK(kestrova::core::parse_message(line).ok());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  auto parsed = kestrova::app::parse_ipc_request(line);
  if (auto* unreadable = std::get_if<kestrova::app::IpcRequestError>(&parsed)) {
    FUZZ_CHECK(unreadable->text.starts_with("Invalid request: "));
    write_answer(unreadable->id, kestrova::core::make_error(unreadable->text));
    return 0;
  }
  const auto& request = std::get<kestrova::app::IpcRequest>(parsed);
  write_answer(request.id, read_arguments(request.command, ArgumentReader(request.command, request.arguments)));
  read_every_key(request.command, request.arguments);
  return 0;
}
