#pragma once
// Where a segment pipeline's frames come from: numbered frame files in a staging folder, filled
// by the live ffmpeg pipe over the source (a local render, the preview) or from the chunk files a
// cluster's extraction wrote (one segment restored apart). The pipeline takes each segment's frames
// from the feed once they are all there, and never looks at how they got there.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"
#include "render/frame_source.h"
#include "render/picture_sink.h"
#include "render/tool_commands.h"

namespace kestrova::render {

class FrameFeed {
 public:
  enum class State { Running, Finished, Failed };
  virtual ~FrameFeed() = default;

  // Looks at how far the frames came; never blocks.
  virtual State poll() = 0;
  // Frames stored and ready to take, counted from 0 over the whole video: all before this one.
  virtual std::uint32_t ready_end() const = 0;
  // The frames of the whole video, once known.
  virtual std::optional<std::uint32_t> total_frames() const = 0;
  // Whether every frame the feed will give is stored.
  virtual bool finished() const = 0;
  // Why it failed, when it did.
  virtual std::string failure() const = 0;
  // Lets frames before `frame_end` be stored; the rest wait.
  virtual void allow_frames_until(std::uint32_t frame_end) = 0;
  // Takes nothing more.
  virtual void stop() = 0;

  // The stored frames: moved into a segment's folder, or deleted when not needed.
  virtual const NumberedFrameFiles& frames() const = 0;
};

// The frames of one ffmpeg run with `arguments` into numbered files in `staging`, from
// `first_frame` on.
class LiveFrameFeed final : public FrameFeed {
 public:
  // The error is the system's text of a failure to start ffmpeg.
  static core::Result<std::unique_ptr<LiveFrameFeed>> start(const std::string& ffmpeg, Arguments arguments,
                                                            fs::path staging, std::uint32_t first_frame);

  State poll() override;
  std::uint32_t ready_end() const override { return source_->ready_end(); }
  std::optional<std::uint32_t> total_frames() const override;
  bool finished() const override { return source_->finished(); }
  std::string failure() const override { return source_->failure(); }
  void allow_frames_until(std::uint32_t frame_end) override { source_->allow_frames_until(frame_end); }
  void stop() override { source_->stop(); }
  const NumberedFrameFiles& frames() const override { return *frames_; }

 private:
  LiveFrameFeed() = default;
  std::unique_ptr<NumberedFrameFiles> frames_;  // before the source, which writes into it
  std::unique_ptr<FrameSource> source_;
};

// Frames [first_frame, end_frame) of a video of `total_frames` frames, already stored as numbered
// files in `staging`: finished from the start.
class StoredFrameFeed final : public FrameFeed {
 public:
  StoredFrameFeed(fs::path staging, std::uint32_t end_frame, std::uint32_t total_frames)
      : frames_(std::move(staging)), end_frame_(end_frame), total_frames_(total_frames) {}

  State poll() override { return State::Finished; }
  std::uint32_t ready_end() const override { return end_frame_; }
  std::optional<std::uint32_t> total_frames() const override { return total_frames_; }
  bool finished() const override { return true; }
  std::string failure() const override { return {}; }
  void allow_frames_until(std::uint32_t) override {}
  void stop() override {}
  const NumberedFrameFiles& frames() const override { return frames_; }

 private:
  NumberedFrameFiles frames_;
  std::uint32_t end_frame_;
  std::uint32_t total_frames_;
};

}  // namespace kestrova::render
