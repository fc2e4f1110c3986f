/*
 * Decides whether a video is film on tape by running ffmpeg's idet filter over stretches of it and
 * judging the field counts it prints. The frame rate is checked first, so ffmpeg is not started
 * for a source at another rate. Each stretch is then counted by its own ffmpeg run, and the first
 * run that fails or prints no usable report ends the work with false. The final judgement needs
 * only the counts, so it can be made without ffmpeg.
 */
#include "media/film_cadence.h"

#include <algorithm>
#include <cmath>
#include <regex>

#include "core/number_text.h"
#include "media/tool_argument.h"
#include "platform/child_process.h"

namespace kestrova::media {
namespace {

// Stretches of this many seconds are looked at, this many spread over a long video; a short one
// is looked at whole. Ten seconds hold 60 cycles of the cadence.
constexpr double kStretchSeconds = 10.0;
constexpr int kStretches = 5;
// A stretch shorter than this many frames says nothing.
constexpr std::uint32_t kFewestFrames = 30;
// 3:2 pulldown repeats 2 fields in 5 frames, one of each parity; noise on tape hides some.
constexpr double kFilmRepeatsAtLeast = 0.25;
// The ideal share is 2 / 5 = 0.4; over 300 frames the two limits accept 75 to 150 repeated fields.
constexpr double kFilmRepeatsAtMost = 0.5;
// A share of the repeated fields, not of the frames.
constexpr double kEachParityAtLeast = 0.25;

// Finds the first line with the label and reads the number after the name on that same line, as
// [^\n] cannot cross a line break. Both texts go into the pattern as they are, so they must hold
// no regex special characters.
std::optional<std::uint32_t> count_after(std::string_view report, const std::string& label, const std::string& name) {
  std::regex pattern(label + R"([^\n]*?)" + name + R"(:\s*([0-9]+))");
  std::match_results<std::string_view::const_iterator> found;
  if (!std::regex_search(report.begin(), report.end(), found, pattern)) return std::nullopt;
  return static_cast<std::uint32_t>(std::stoul(found[1].str()));
}

// At least half of the frames must look interlaced: 150 of 300. Zero frames would pass, so
// shows_film_cadence checks the frame count before it calls this.
bool moves_interlaced(const FieldCounts& counts) { return counts.interlaced * 2 >= counts.frames(); }

// With 300 frames, 60 top and 60 bottom repeats pass: 120 lies between 75 and 150, and 60 is at
// least 30. With 110 and 10 the total is the same, but 10 is below 30 and the stretch fails.
bool repeats_like_film(const FieldCounts& counts) {
  double frames = counts.frames();
  double repeated = counts.repeated_top + counts.repeated_bottom;
  double fewer_parity = std::min(counts.repeated_top, counts.repeated_bottom);
  return repeated >= kFilmRepeatsAtLeast * frames && repeated <= kFilmRepeatsAtMost * frames &&
         fewer_parity >= kEachParityAtLeast * repeated;
}

// The picture's base rate wins over the metadata's rate when it is known. The tolerance accepts a
// rounded 29.97 and still rejects 30, which is about 0.03 away.
bool is_tape_rate(const SourceMedia& source) {
  std::optional<double> rate = source.picture ? source.picture->base_rate : std::nullopt;
  double fps = rate.value_or(source.metadata.fps);
  return std::fabs(fps - kTapeFilmRate) < 0.01;
}

// Where the stretches begin: the whole of a short video, else evenly spread over it.
std::vector<double> stretch_starts(double duration) {
  if (!(duration > kStretchSeconds * kStretches)) return {0.0};
  std::vector<double> starts;
  // Takes the middle of each equal part: 100 seconds give 10, 30, 50, 70 and 90.
  for (int i = 0; i < kStretches; ++i) starts.push_back(std::floor(duration * (i + 0.5) / kStretches));
  return starts;
}

std::optional<FieldCounts> count_fields(const std::string& ffmpeg, const std::string& path, const SourceMedia& source,
                                        double start) {
  std::uint32_t stream = source.picture ? source.picture->index : 0;
  // idet logs its totals at info level, so a quieter log level would leave nothing to read. The
  // null output discards the decoded frames, and the report arrives on the error stream.
  auto run = platform::run_and_capture({.program = ffmpeg,
                                        .args = {"-hide_banner",
                                                 "-nostdin",
                                                 "-nostats",
                                                 "-loglevel",
                                                 "info",
                                                 "-ss",
                                                 core::format_shortest(start),
                                                 "-i",
                                                 media_path_argument(path),
                                                 "-t",
                                                 core::format_shortest(kStretchSeconds),
                                                 "-map",
                                                 "0:" + std::to_string(stream),
                                                 "-vf",
                                                 "idet",
                                                 "-an",
                                                 "-sn",
                                                 "-dn",
                                                 "-f",
                                                 "null",
                                                 "-"}});
  if (!run || !run.value().status.success()) return std::nullopt;
  return field_counts_from_report(run.value().err);
}

}  // namespace

std::optional<FieldCounts> field_counts_from_report(std::string_view report) {
  auto none = count_after(report, "Repeated Fields", "Neither");
  auto top = count_after(report, "Repeated Fields", "Top");
  auto bottom = count_after(report, "Repeated Fields", "Bottom");
  auto tff = count_after(report, "Multi frame detection", "TFF");
  auto bff = count_after(report, "Multi frame detection", "BFF");
  auto progressive = count_after(report, "Multi frame detection", "Progressive");
  // One missing number discards the whole report, so a partial count is never judged.
  if (!none || !top || !bottom || !tff || !bff || !progressive) return std::nullopt;
  return FieldCounts{*none, *top, *bottom, *tff + *bff, *progressive};
}

bool shows_film_cadence(const std::vector<FieldCounts>& stretches) {
  bool film_seen = false;
  for (const FieldCounts& counts : stretches) {
    // Short or mostly progressive stretches are passed over and neither confirm nor veto.
    if (counts.frames() < kFewestFrames || !moves_interlaced(counts)) continue;
    // One moving stretch without the cadence outweighs the others: film, still, film gives true,
    // but film, camcorder, film gives false. If every stretch is passed over, film_seen stays
    // false.
    if (!repeats_like_film(counts)) return false;
    film_seen = true;
  }
  return film_seen;
}

bool is_film_on_tape(const std::string& ffmpeg, const std::string& path, const SourceMedia& source) {
  if (!is_tape_rate(source)) return false;
  std::vector<FieldCounts> stretches;
  for (double start : stretch_starts(source.metadata.duration)) {
    auto counts = count_fields(ffmpeg, path, source, start);
    if (!counts) return false;
    stretches.push_back(*counts);
  }
  return shows_film_cadence(stretches);
}

}  // namespace kestrova::media
