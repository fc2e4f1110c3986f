#pragma once
// One whole-video render as the command table takes it: what to render, where to, and how. Read
// once from a command's JSON arguments where the command arrives; everything after works with the
// typed request, and JSON comes back only where a queue item's settings go out again.

#include <string>
#include <vector>

#include "app/command_arguments.h"
#include "core/json.h"
#include "core/result.h"
#include "render/render_job.h"

namespace kestrova::app {

// A video's three-second before/after preview from `start_sec`.
struct PreviewRequest {
  std::string input_path;
  double start_sec = 0.0;
  render::RenderSettings settings;
};

struct RenderRequest {
  std::string input_path;
  // `upscale_video`: an output file, an export folder or empty (beside the source). A queue item:
  // its export folder, empty for beside the source; the file's name is planned when it starts.
  std::string output;
  render::RenderSettings settings;
};

// The settings both render commands take after their first ones: scale, deinterlace, ivtc
// (optional: true), preset, targetFps (a rate, null, or "2x" for twice the source's rate, which
// the render resolves once it has probed the source) and reuseHeldPictures (optional: true), in
// this order. The first missing or ill-typed one gives the error the command answers with.
core::Result<render::RenderSettings> read_render_settings(const ArgumentReader& args);

// The full render's own optional arguments (the page never sends them): whether to pick up an
// earlier run ("resume") and the segment length ("segmentFrames").
core::Status read_full_render_settings(const ArgumentReader& args, render::RenderSettings& settings);

// `render_preview`'s arguments: inputPath, startSec and the render settings.
core::Result<PreviewRequest> read_preview_request(const ArgumentReader& args);

// `upscale_video`'s arguments: inputPath, outputPath, the render settings and the full render's
// own optional ones (resume, segmentFrames).
core::Result<RenderRequest> read_upscale_request(const ArgumentReader& args);

// `queue_add`'s arguments: inputPaths (one request each, at least one), exportDir and the render
// settings; optionally segmentFrames (the page never sends it). Every input must be a regular
// file and the export folder, when given, a folder. A queue item's target is a rate (its output's
// name is planned before it renders), so "2x" is refused here.
core::Result<std::vector<RenderRequest>> read_queue_requests(const ArgumentReader& args);

// A queue item's settings as the queue record shows them and `queue_update` takes them: preset,
// scale, targetFps, deinterlace, ivtc, reuseHeldPictures, exportDir.
core::Json settings_json(const RenderRequest& request);
// Reads such settings into `request` (keeping its input and its segment length). A new export
// folder must exist; one read back from the saved queue may have gone meanwhile (the render says so).
enum class FolderCheck { MustExist, AsSaved };
core::Status read_item_settings(const ArgumentReader& settings, RenderRequest& request, FolderCheck check);

// The output a queue item's render is given: its export folder, always taken as a folder (its
// name never becomes the output file's), or empty for beside the source.
std::string export_folder_output(const std::string& export_dir);

// The errors of a source that is missing or is not a regular file.
inline constexpr const char* kMissingFile = "File does not exist: ";
inline constexpr const char* kNotARegularFile = "Not a regular file: ";
// An export folder that does not exist.
inline constexpr const char* kMissingExportFolder = "The export folder does not exist: ";

}  // namespace kestrova::app
