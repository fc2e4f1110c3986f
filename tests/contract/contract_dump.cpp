// Prints what the page must agree with, as one JSON document: each record as the back end writes
// it, the preset table, where motion smoothing aims, and the beginnings of the error texts the page
// tells apart. The page's contract test reads it.

#include <cstdio>

#include "app/queue_record.h"
#include "app/render_queue.h"
#include "app/system_commands.h"
#include "core/json.h"
#include "core/records.h"
#include "media/presets.h"
#include "media/video_probe.h"
#include "render/runner_speed.h"

namespace {

using kestrova::core::Json;
namespace core = kestrova::core;
namespace media = kestrova::media;
namespace render = kestrova::render;

// A queue in every state an item can be in, a failed item both before and after its output was
// planned, and items with a segment length of their own (saved, never shown).
kestrova::app::QueueRecord queue_record() {
  using kestrova::app::QueueItem;
  using kestrova::app::QueueState;
  kestrova::app::RenderRequest tape{"/home/anna/Kassetten/Sommer '98.avi", "/home/anna/Restored", {}};
  tape.settings.preset = "vhs";
  tape.settings.deinterlace = true;
  tape.settings.segment_frames = 48;
  kestrova::app::RenderRequest smooth{"/home/anna/Clips/rad.mp4", "", {}};
  smooth.settings.preset = "fps60";
  smooth.settings.target_fps = 60.0;
  const Json progress =
      core::to_json(core::RenderProgress{"Upscaling frames...", 47.25, 4021, 161862, 0.97, 162718, 388});
  kestrova::app::QueueRecord record;
  record.paused = false;
  record.items = {
      QueueItem{"q00000000000000a1", tape, QueueState::Done, progress,
                "/home/anna/Restored/Sommer '98_kestrova_vhs_2x.mp4", std::nullopt},
      QueueItem{"q00000000000000a2", smooth, QueueState::Rendering, progress, "/home/anna/Clips/rad_kestrova_60fps.mp4",
                std::nullopt},
      QueueItem{"q00000000000000a3", tape, QueueState::Stopped, progress, "/home/anna/Restored/b_kestrova_vhs_2x.mp4",
                std::nullopt},
      QueueItem{"q00000000000000a4", tape, QueueState::Failed, std::nullopt, std::nullopt,
                "The video is no longer at /home/anna/Kassetten/c.avi."},
      QueueItem{"q00000000000000a5", smooth, QueueState::Waiting, std::nullopt, std::nullopt, std::nullopt},
      QueueItem{"q00000000000000a6", tape, QueueState::Failed, progress, "/home/anna/Restored/d_kestrova_vhs_2x.mp4",
                "Error writing the encoded video: No space left on device"},
  };
  return record;
}

Json records() {
  Json written = Json::object();
  written["SystemCapabilities"] = core::to_json_text(
      core::to_json(core::SystemCapabilities{"linux", "x86_64", false, "AMD EPYC 7B13 64-Core Processor"}));
  written["VideoMetadata"] = core::to_json_text(
      core::to_json(core::VideoMetadata{"Sommer '98 – Kassette.avi", "/home/anna/Kassetten/Sommer '98 – Kassette.avi",
                                        6442450944ULL, 5400.5, 30000.0 / 1001.0, 655, 480, "dvvideo"}));
  written["PreviewOutput"] = core::to_json_text(core::to_json(core::PreviewOutput{
      "/tmp/kestrova_preview_1/original_3s.mp4", "/tmp/kestrova_preview_1/enhanced_3s.mp4", 3.0, 1309, 960}));
  written["RenderProgress"] = core::to_json_text(
      core::to_json(core::RenderProgress{"Upscaling frames...", 47.25, 4021, 161862, 0.97, 162718, 388}));
  written["QueueRecord"] = core::to_json_text(kestrova::app::to_json(queue_record()));
  written["QueueRecordEmptyPaused"] = core::to_json_text(kestrova::app::to_json(kestrova::app::QueueRecord{true, {}}));
  written["QueueItemProgress"] = core::to_json_text(kestrova::app::item_event_payload(
      core::to_json(core::RenderProgress{"Upscaling frames...", 12.5, 24, 192, 3.5, 48, 0}), "q00000000000000a2"));
  written["QueueItemNotice"] = core::to_json_text(kestrova::app::item_event_payload(
      core::Json{{"message", "Resuming from segment 3 (96 frames already restored)"}}, "q00000000000000a2"));
  written["RunnerSpeed"] = core::to_json_text(render::to_json(render::RunnerSpeed{"lowres", 0.4125, 320, 240}));
  return written;
}

Json presets() {
  Json table = Json::array();
  for (const auto& preset : media::kPresets) {
    table.push_back({{"id", preset.id},
                     {"interpolates", preset.interpolates},
                     {"deinterlace_by_default", preset.deinterlace_by_default},
                     {"default_scale", preset.default_scale}});
  }
  return table;
}

Json smoothing() {
  Json targets = Json::array();
  for (const auto& target : media::kSmoothingTargets) {
    Json rates = Json::object();
    for (double source_fps : {23.976, 25.0, 29.97, 50.0}) {
      rates[core::to_json_text(source_fps)] = *media::smoothing_target_fps(target.id, source_fps);
    }
    targets.push_back({{"id", target.id}, {"rates", rates}});
  }
  return targets;
}

// The page loads a file it could not probe only when no probe could run, says why a file was not
// loaded, and says that no file manager answered.
Json error_texts() {
  return {{"ffprobe_could_not_run", media::kFfprobeCouldNotRun},
          {"file_does_not_exist", media::kFileDoesNotExist},
          {"ffprobe_failed", media::kFfprobeFailed},
          {"no_video_stream", kestrova::app::kNoVideoStream},
          {"reveal_failed", kestrova::app::kRevealFailed},
          {"queue_is_rendering", kestrova::app::kQueueIsRendering},
          {"no_queue_item", kestrova::app::kNoQueueItem},
          {"only_waiting_changes", kestrova::app::kOnlyWaitingChanges},
          {"pause_before_removing", kestrova::app::kPauseBeforeRemoving}};
}

}  // namespace

int main() {
  Json contract = Json::object();
  contract["records"] = records();
  contract["presets"] = presets();
  contract["smoothing_targets"] = smoothing();
  contract["error_texts"] = error_texts();
  std::puts(core::to_json_text(contract).c_str());
  return 0;
}
