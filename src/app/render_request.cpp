/*
 * Turns a command's arguments into typed render requests, and a request's settings back into JSON.
 * The readers stop at the first argument that fails and return its error, so a caller gets either
 * a complete request or none. Queue requests pass more checks than a direct render: the export
 * folder, the target frame rate and each source are looked at here, and a missing preset is filled
 * in. An existing item is changed by the same rules, except that its input and segment length
 * stay.
 */
#include "app/render_request.h"

#include <filesystem>

#include "app/render_requests.h"
#include "media/presets.h"
#include "platform/file_system.h"

namespace kestrova::app {
namespace {

// Uses the overload that fills an error code, so a path that cannot be looked up becomes an error
// result and not an exception. Links are followed, so a link to a regular file passes while a
// folder is refused.
core::Status check_source(const std::string& path) {
  std::error_code error;
  auto status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) return core::make_error(kMissingFile + path);
  if (!std::filesystem::is_regular_file(status)) return core::make_error(kNotARegularFile + path);
  return core::ok_status();
}

core::Result<std::string> read_export_folder(const ArgumentReader& args, FolderCheck check) {
  auto folder = args.text("exportDir");
  if (!folder) return core::make_error(folder.error());
  const std::string& path = folder.value();
  // An empty path names no folder and passes under either check. AsSaved accepts a folder that has
  // gone since it was stored.
  if (check == FolderCheck::MustExist && !path.empty() && !platform::is_folder(path)) {
    return core::make_error(kMissingExportFolder + path);
  }
  return path;
}

}  // namespace

core::Result<RenderRequest> read_upscale_request(const ArgumentReader& args) {
  auto input_path = args.text("inputPath");
  if (!input_path) return core::make_error(input_path.error());
  auto output_path = args.text("outputPath");
  if (!output_path) return core::make_error(output_path.error());
  auto settings = read_render_settings(args);
  if (!settings) return core::make_error(settings.error());
  // Fills in the same settings object, so it has to run before the request copies it.
  if (auto full = read_full_render_settings(args, settings.value()); !full) return core::make_error(full.error());
  return RenderRequest{input_path.value(), output_path.value(), settings.value()};
}

core::Result<std::vector<RenderRequest>> read_queue_requests(const ArgumentReader& args) {
  auto inputs = args.texts("inputPaths");
  if (!inputs) return core::make_error(inputs.error());
  if (inputs.value().empty()) return core::make_error("No videos to add: `inputPaths` of command `queue_add` is empty");
  auto folder = read_export_folder(args, FolderCheck::MustExist);
  if (!folder) return core::make_error(folder.error());
  auto settings = read_render_settings(args);
  if (!settings) return core::make_error(settings.error());
  // Checked once for the whole batch, before any source is touched.
  if (auto usable = render::check_target_fps(settings.value().target_fps); !usable) {
    return core::make_error(usable.error());
  }
  auto segment_frames = args.optional_unsigned32("segmentFrames");
  if (!segment_frames) return core::make_error(segment_frames.error());
  settings.value().segment_frames = segment_frames.value();
  // Every item's preset is named, so that what it renders never depends on a later default.
  if (!settings.value().preset) settings.value().preset = std::string(media::kDefaultPreset.id);
  std::vector<RenderRequest> requests;
  // All or nothing: if the third of five inputs is missing, the two requests already built are
  // dropped with the error. A path listed twice gives two requests.
  for (const auto& input : inputs.value()) {
    if (auto usable = check_source(input); !usable) return core::make_error(usable.error());
    requests.push_back({input, folder.value(), settings.value()});
  }
  return requests;
}

core::Json settings_json(const RenderRequest& request) {
  const render::RenderSettings& settings = request.settings;
  core::Json json = core::Json::object();
  json["preset"] = settings.preset.value_or(std::string(media::kDefaultPreset.id));
  json["scale"] = settings.scale;
  // Without a target rate the key is still written, as null, so the object has the same seven keys
  // for any request.
  json["targetFps"] = settings.target_fps ? core::Json(*settings.target_fps) : core::Json(nullptr);
  json["deinterlace"] = settings.deinterlace;
  json["ivtc"] = settings.ivtc;
  json["reuseHeldPictures"] = settings.reuse_held_pictures;
  json["exportDir"] = request.output;
  return json;
}

core::Status read_item_settings(const ArgumentReader& settings, RenderRequest& request, FolderCheck check) {
  auto folder = read_export_folder(settings, check);
  if (!folder) return core::make_error(folder.error());
  auto read = read_render_settings(settings);
  if (!read) return core::make_error(read.error());
  if (auto usable = render::check_target_fps(read.value().target_fps); !usable) return usable;
  // The new settings replace the old ones as a whole below, so the segment length has to be
  // carried over first.
  read.value().segment_frames = request.settings.segment_frames;
  if (!read.value().preset) read.value().preset = std::string(media::kDefaultPreset.id);
  // The request is written only after the last check, so a refused update leaves the item as it
  // was.
  request.output = folder.value();
  request.settings = read.value();
  return core::ok_status();
}

std::string export_folder_output(const std::string& export_dir) {
  // "/videos/out" becomes "/videos/out/" and "/videos/out/" stays. An empty folder must stay
  // empty, because a lone "/" would name the root folder.
  if (export_dir.empty() || export_dir.back() == '/') return export_dir;
  return export_dir + "/";
}

}  // namespace kestrova::app
