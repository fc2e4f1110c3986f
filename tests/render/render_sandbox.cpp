#include "render_sandbox.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include "platform/child_process.h"

namespace kestrova::testing {
namespace {

fs::path make_unique_root() {
  // mkdtemp replaces the six X's in place, so the string must be writable and holds the real
  // folder name afterwards.
  std::string pattern = (fs::temp_directory_path() / "kestrova-render-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

}  // namespace

void run_ffmpeg(std::vector<std::string> args) {
  auto run = platform::run_and_capture({.program = "ffmpeg", .args = std::move(args)});
  // A program that could not be started has only an error; one that ran and failed has its stderr,
  // so the message is taken from whichever exists.
  if (!run || !run.value().status.success()) {
    throw std::runtime_error("ffmpeg could not make a test clip: " + (run ? run.value().err : run.error()));
  }
}

RenderSandbox::RenderSandbox() : root_(make_unique_root()), previous_cwd_(fs::current_path()) {
  fs::create_directories(tools() / "models" / "rife-v4.6");
  fs::create_directories(temp());
  for (const char* runner : {"realesrgan-ncnn-vulkan", "rife-ncnn-vulkan"}) {
    fs::create_symlink(fs::path(KESTROVA_STAND_INS_DIR) / runner, tools() / runner);
  }
  for (const char* model : {"realesr-general-x4v3", "realesrgan-x4plus", "realesr-animevideov3-x4"}) {
    write_file(tools() / "models" / (std::string(model) + ".param"), "7767517\n");
    write_file(tools() / "models" / (std::string(model) + ".bin"), "");
  }
  write_file(tools() / "models" / "rife-v4.6" / "flownet.param", "7767517\n");
  // Read before the next line overwrites it; an unset TMPDIR stays empty here, and the destructor
  // then unsets it instead of restoring it.
  if (const char* tmpdir = std::getenv("TMPDIR")) previous_tmpdir_ = tmpdir;
  ::setenv("TMPDIR", temp().c_str(), 1);
  // Render states go to the sandbox's own cache folder.
  set_knob("XDG_CACHE_HOME", (root_ / "cache").string());
  // Relative paths used by a test now land in the sandbox.
  fs::current_path(root_);
}

RenderSandbox::~RenderSandbox() {
  // Leave the folder before it is deleted, or the process would be left with a working directory
  // that no longer exists.
  fs::current_path(previous_cwd_);
  if (previous_tmpdir_) {
    ::setenv("TMPDIR", previous_tmpdir_->c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  // A knob set twice is listed twice, which does no harm: unsetting a missing variable succeeds.
  for (const auto& knob : knobs_) ::unsetenv(knob.c_str());
  // The overload with an error code does not throw on a failed removal, which in a destructor
  // would end the test program.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

fs::path RenderSandbox::make_clip(const std::string& name, int width, int height, const std::string& rate,
                                  double seconds, bool with_audio) {
  fs::path clip = root_ / name;
  std::string size = std::to_string(width) + "x" + std::to_string(height);
  // ffmpeg applies options to the next file named, so both inputs come before the codecs and the
  // output path is last. A 32x24 clip at rate 10 for 0.5 seconds asks for
  // testsrc2=size=32x24:rate=10:duration=0.500000, which is five frames.
  std::vector<std::string> args{"-v",
                                "error",
                                "-y",
                                "-f",
                                "lavfi",
                                "-i",
                                "testsrc2=size=" + size + ":rate=" + rate + ":duration=" + std::to_string(seconds)};
  if (with_audio) {
    args.insert(args.end(),
                {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds)});
  }
  args.insert(args.end(), {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "ultrafast"});
  if (with_audio) args.insert(args.end(), {"-c:a", "aac", "-b:a", "64k"});
  args.push_back(clip.string());
  run_ffmpeg(std::move(args));
  return clip;
}

fs::path RenderSandbox::make_with_ffmpeg(const std::string& name, std::vector<std::string> args) {
  fs::path file = root_ / name;
  std::vector<std::string> all{"-nostdin", "-v", "error", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back(file.string());
  run_ffmpeg(std::move(all));
  return file;
}

std::vector<fs::path> RenderSandbox::work_directories(const std::string& prefix) const {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(temp())) {
    if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
  }
  return found;
}

void RenderSandbox::remove_tool(const std::string& name) { fs::remove(tools() / name); }

void RenderSandbox::set_knob(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
  // Remembered so that the destructor unsets it. An empty value leaves the variable set but empty
  // until then.
  knobs_.push_back(name);
}

// The callback holds a pointer to this sandbox, so the sandbox must outlive every render that
// reports to it. The lock lets reports arrive on another thread while a test reads them.
render::ProgressCallback RenderSandbox::recorder() {
  return [this](core::RenderProgress report) {
    std::lock_guard lock(mutex_);
    reports_.push_back(std::move(report));
  };
}

std::vector<core::RenderProgress> RenderSandbox::reports() const {
  std::lock_guard lock(mutex_);
  return reports_;
}

core::Json probe_streams(const fs::path& file) {
  auto run = platform::run_and_capture({.program = "ffprobe",
                                        .args = {"-v", "error", "-count_frames", "-print_format", "json",
                                                 "-show_streams", "-show_format", "-show_chapters", file.string()}});
  // A failed probe gives a null value, which stream_of turns into null as well, so a test can
  // chain the two without checking between them.
  if (!run || !run.value().status.success()) return core::Json();
  return core::Json::parse(run.value().out);
}

core::Json stream_of(const core::Json& probe, const std::string& type) {
  if (!probe.contains("streams")) return nullptr;
  for (const auto& stream : probe["streams"]) {
    if (stream.value("codec_type", "") == type) return stream;
  }
  return nullptr;
}

std::vector<std::string> restored_segments(const fs::path& args_log) {
  std::vector<std::string> segments;
  std::ifstream log(args_log);
  for (std::string line; std::getline(log, line);) {
    auto at = line.find("segment_");
    // Fourteen characters are "segment_" and six digits, as in segment_000001. A line counts once,
    // by its first match, and a log that was never written gives an empty list.
    if (at != std::string::npos) segments.push_back(line.substr(at, 14));
  }
  return segments;
}

}  // namespace kestrova::testing

namespace kestrova::render {

core::Result<std::string> render_full_video(const std::string& input, const std::string& output, std::uint32_t scale,
                                            bool deinterlace, const std::optional<std::string>& preset,
                                            std::optional<double> target_fps, const ProgressCallback& progress,
                                            const core::CancelFlag& cancel, const NoticeCallback& notice,
                                            std::optional<std::uint32_t> segment_frames, bool resume) {
  RenderSettings settings;
  settings.scale = scale;
  settings.deinterlace = deinterlace;
  settings.preset = preset;
  settings.target_fps = target_fps;
  settings.resume = resume;
  settings.segment_frames = segment_frames;
  auto job = make_full_render_job(input, output, settings);
  // Input or settings that make no job are returned as an error before any rendering starts.
  if (!job) return core::make_error(job.error());
  return render_full(job.value(), RenderCallbacks{progress, notice, cancel});
}

core::Result<core::PreviewOutput> render_preview_clips(const std::string& input, double start_sec, std::uint32_t scale,
                                                       bool deinterlace, const std::optional<std::string>& preset,
                                                       std::optional<double> target_fps,
                                                       const ProgressCallback& progress,
                                                       const core::CancelFlag& cancel) {
  RenderSettings settings;
  settings.scale = scale;
  settings.deinterlace = deinterlace;
  settings.preset = preset;
  settings.target_fps = target_fps;
  auto job = make_preview_job(input, start_sec, settings);
  if (!job) return core::make_error(job.error());
  // The empty braces are the notice callback: a preview started here passes no notices on to the
  // test.
  return render_preview(job.value(), RenderCallbacks{progress, {}, cancel});
}

}  // namespace kestrova::render
