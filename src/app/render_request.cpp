/*
 * Turns a command's JSON arguments into typed render requests, and a queue item's settings back
 * into JSON. The readers take one argument at a time and return at the first error, so the order
 * of the reads decides which error a caller with several bad arguments sees. The preview, upscale
 * and queue readers all build on read_render_settings. The two queue readers then add their own
 * rules: the target is a rate rather than "2x", and the preset is named.
 */
#include "app/render_request.h"

#include <filesystem>

#include "media/presets.h"
#include "platform/file_system.h"

namespace kestrova::app {
namespace {

// Follows symbolic links, so a link to a regular file passes. The error_code overload keeps a
// failed lookup from throwing; such a failure, for example in a folder that may not be searched,
// is answered like a missing file.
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
  // An empty path means beside the source, so there is no folder to look for. AsSaved skips the
  // look as well, which lets a saved item load after its folder has gone.
  if (check == FolderCheck::MustExist && !path.empty() && !platform::is_folder(path)) {
    return core::make_error(kMissingExportFolder + path);
  }
  return path;
}

// targetFps: a rate, null (or missing), or "2x" for twice the source's rate.
core::Status read_smoothing_target(const ArgumentReader& args, render::RenderSettings& settings) {
  // Text is handled first, and holds_text has already settled the type, so the value is taken
  // without an error check. "2x" sets target_twice_source and leaves target_fps unset; the text
  // "60" is refused, while the number 60 goes on to the numeric read below.
  if (args.holds_text("targetFps")) {
    auto target = args.text("targetFps");
    if (target.value() != media::kTwiceTheSourceTarget) {
      return args.invalid_value("targetFps", "a number, null or \"2x\"");
    }
    settings.target_twice_source = true;
    return core::ok_status();
  }
  auto target_fps = args.optional_real("targetFps");
  if (!target_fps) return core::make_error(target_fps.error());
  settings.target_fps = target_fps.value();
  return core::ok_status();
}

// A queue item names its rate: its output's name is planned before it renders.
core::Status check_queued_target(const ArgumentReader& args, const render::RenderSettings& settings) {
  if (settings.target_twice_source) return args.invalid_value("targetFps", "a number or null");
  return render::check_target_fps(settings.target_fps);
}

}  // namespace

core::Result<render::RenderSettings> read_render_settings(const ArgumentReader& args) {
  auto scale = args.unsigned32("scale");
  if (!scale) return core::make_error(scale.error());
  auto deinterlace = args.boolean("deinterlace");
  if (!deinterlace) return core::make_error(deinterlace.error());
  auto ivtc = args.optional_boolean("ivtc");
  if (!ivtc) return core::make_error(ivtc.error());
  auto preset = args.optional_text("preset");
  if (!preset) return core::make_error(preset.error());
  render::RenderSettings settings;
  // The target is written straight into the local settings, between the reads of preset and
  // reuseHeldPictures, to keep the documented order of errors. If a later read fails, the
  // half-filled settings are dropped with the function.
  if (auto target = read_smoothing_target(args, settings); !target) return core::make_error(target.error());
  auto reuse = args.optional_boolean("reuseHeldPictures");
  if (!reuse) return core::make_error(reuse.error());
  settings.scale = scale.value();
  settings.deinterlace = deinterlace.value();
  // A missing ivtc counts as true, so only an explicit false turns it off.
  settings.ivtc = ivtc.value().value_or(true);
  // Stays empty when no preset was given; the queue readers fill in the default themselves.
  settings.preset = preset.value();
  settings.reuse_held_pictures = reuse.value().value_or(true);
  return settings;
}

core::Status read_full_render_settings(const ArgumentReader& args, render::RenderSettings& settings) {
  auto resume = args.optional_boolean("resume");
  if (!resume) return core::make_error(resume.error());
  auto segment_frames = args.optional_unsigned32("segmentFrames");
  if (!segment_frames) return core::make_error(segment_frames.error());
  // Both values are stored only after both reads succeeded, so an error leaves the caller's
  // settings as they were.
  settings.resume = resume.value().value_or(true);
  settings.segment_frames = segment_frames.value();
  return core::ok_status();
}

core::Result<PreviewRequest> read_preview_request(const ArgumentReader& args) {
  auto input_path = args.text("inputPath");
  if (!input_path) return core::make_error(input_path.error());
  auto start_sec = args.real("startSec");
  if (!start_sec) return core::make_error(start_sec.error());
  auto settings = read_render_settings(args);
  if (!settings) return core::make_error(settings.error());
  return PreviewRequest{input_path.value(), start_sec.value(), settings.value()};
}

core::Result<RenderRequest> read_upscale_request(const ArgumentReader& args) {
  auto input_path = args.text("inputPath");
  if (!input_path) return core::make_error(input_path.error());
  auto output_path = args.text("outputPath");
  if (!output_path) return core::make_error(output_path.error());
  auto settings = read_render_settings(args);
  if (!settings) return core::make_error(settings.error());
  if (auto full = read_full_render_settings(args, settings.value()); !full) return core::make_error(full.error());
  return RenderRequest{input_path.value(), output_path.value(), settings.value()};
}

// All or nothing: if the second of three inputs is missing, the error is returned and none of the
// three becomes a request. The folder and the settings are checked before any source. A path
// listed twice gives two requests.
core::Result<std::vector<RenderRequest>> read_queue_requests(const ArgumentReader& args) {
  auto inputs = args.texts("inputPaths");
  if (!inputs) return core::make_error(inputs.error());
  if (inputs.value().empty()) return core::make_error("No videos to add: `inputPaths` of command `queue_add` is empty");
  auto folder = read_export_folder(args, FolderCheck::MustExist);
  if (!folder) return core::make_error(folder.error());
  auto settings = read_render_settings(args);
  if (!settings) return core::make_error(settings.error());
  if (auto usable = check_queued_target(args, settings.value()); !usable) return core::make_error(usable.error());
  // Only the segment length is read here; the resume argument is not, so that setting keeps the
  // default it has in RenderSettings.
  auto segment_frames = args.optional_unsigned32("segmentFrames");
  if (!segment_frames) return core::make_error(segment_frames.error());
  settings.value().segment_frames = segment_frames.value();
  // Every item's preset is named, so that what it renders never depends on a later default.
  if (!settings.value().preset) settings.value().preset = std::string(media::kDefaultPreset.id);
  std::vector<RenderRequest> requests;
  for (const auto& input : inputs.value()) {
    if (auto usable = check_source(input); !usable) return core::make_error(usable.error());
    requests.push_back({input, folder.value(), settings.value()});
  }
  return requests;
}

// The keys and value types match what read_item_settings reads, so the two must change together.
// The segment length is not among them, and neither is "2x", which check_queued_target keeps out
// of queue items.
core::Json settings_json(const RenderRequest& request) {
  const render::RenderSettings& settings = request.settings;
  core::Json json = core::Json::object();
  json["preset"] = settings.preset.value_or(std::string(media::kDefaultPreset.id));
  json["scale"] = settings.scale;
  json["targetFps"] = settings.target_fps ? core::Json(*settings.target_fps) : core::Json(nullptr);
  json["deinterlace"] = settings.deinterlace;
  json["ivtc"] = settings.ivtc;
  json["reuseHeldPictures"] = settings.reuse_held_pictures;
  json["exportDir"] = request.output;
  return json;
}

// The request is changed only by the last two assignments, after every check has passed, so a
// refused update leaves the item whole.
core::Status read_item_settings(const ArgumentReader& settings, RenderRequest& request, FolderCheck check) {
  auto folder = read_export_folder(settings, check);
  if (!folder) return core::make_error(folder.error());
  auto read = read_render_settings(settings);
  if (!read) return core::make_error(read.error());
  if (auto usable = check_queued_target(settings, read.value()); !usable) return usable;
  // The incoming settings carry no segment length. Without this line, replacing the request's
  // settings below would lose the item's own.
  read.value().segment_frames = request.settings.segment_frames;
  if (!read.value().preset) read.value().preset = std::string(media::kDefaultPreset.id);
  request.output = folder.value();
  request.settings = read.value();
  return core::ok_status();
}

std::string export_folder_output(const std::string& export_dir) {
  // "/videos/out" becomes "/videos/out/", and a path that already ends in a slash is kept. Empty
  // has to stay empty: with a slash added it would name the root folder instead of beside the
  // source.
  if (export_dir.empty() || export_dir.back() == '/') return export_dir;
  return export_dir + "/";
}

}  // namespace kestrova::app
