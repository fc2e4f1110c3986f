#pragma once
// The source's frames, taken by one ffmpeg run over the whole video (or the preview's three
// seconds), so that every frame is decoded, deinterlaced and timed exactly as in one unbroken run.
// ffmpeg writes its JPEG pictures into a pipe; a thread of our own hands each one to a picture
// sink (numbered frame files, or a cluster's chunk files), numbered over the whole video, but only
// as many as its reader allows. Past that it stops reading and ffmpeg waits on the full pipe: the
// frames on disk stay bounded exactly, however fast the source decodes. This is the one reader of
// the frame stream: every render and the cluster's extraction take their frames through it.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/result.h"
#include "media/error_tail.h"
#include "platform/child_process.h"
#include "render/picture_sink.h"
#include "render/tool_commands.h"

namespace kestrova::render {

namespace fs = std::filesystem;

class FrameSource {
 public:
  // Starts ffmpeg with `arguments` (whose output is a JPEG picture stream on standard output);
  // its pictures are frames `first_frame`, `first_frame` + 1, ..., handed to `sink` (which must
  // outlive the source). The error is the system's text of a failure to start.
  static core::Result<std::unique_ptr<FrameSource>> start(const std::string& ffmpeg, Arguments arguments,
                                                          PictureSink& sink, std::uint32_t first_frame);
  ~FrameSource();
  FrameSource(const FrameSource&) = delete;
  FrameSource& operator=(const FrameSource&) = delete;

  enum class State { Running, Finished, Failed };
  // Looks at the process and at what has been stored; never blocks.
  State poll();

  // Frames stored and ready to take, counted from 0 over the whole video: all before this one.
  std::uint32_t ready_end() const { return ready_end_; }
  // Once finished, ready_end() is the number of frames of the whole video.
  bool finished() const { return finished_; }
  // The tool's reason when it failed.
  std::string error_line() const { return tail_.last_line(); }
  // A failure of our own (storing a frame, a broken picture stream), as the system's text.
  std::string own_error() const { return own_error_; }
  // Why it failed: our own failure, else the tool's reason.
  std::string failure() const { return own_error_.empty() ? error_line() : own_error_; }

  // Lets frames before `frame_end` be stored; the rest wait in ffmpeg.
  void allow_frames_until(std::uint32_t frame_end);

  // Ends the run at once.
  void stop();

 private:
  FrameSource(platform::ChildProcess process, PictureSink& sink, std::uint32_t first_frame);
  void collect_error_output();
  void store_frames(platform::UniqueFd pictures);
  bool wait_for_room(std::uint32_t frame);
  bool store(const std::string& picture, std::uint32_t frame);
  void end_storing(std::string error);

  platform::ChildProcess process_;
  PictureSink& sink_;
  media::ErrorTail tail_;
  std::uint32_t ready_end_;
  bool finished_ = false;
  std::string own_error_;
  std::optional<bool> tool_succeeded_;

  // Shared with the storing thread.
  std::mutex mutex_;
  std::condition_variable room_;
  std::uint32_t stored_end_;
  std::uint32_t allowed_end_;
  bool storing_done_ = false;
  bool stopping_ = false;
  std::string storing_error_;
  std::thread storer_;
};

}  // namespace kestrova::render
