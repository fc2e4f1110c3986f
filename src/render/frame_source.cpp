/*
 * Runs ffmpeg with both outputs piped and shares the work between two threads. The storing thread
 * splits the picture stream, waits until a frame is allowed, hands it to the sink and advances
 * stored_end_. The caller's thread, in poll(), drains the error output, checks the process and
 * copies that progress into ready_end_. mutex_ guards what both threads touch, and room_ wakes the
 * storing thread when the limit rises or the run stops. No frame is stored until
 * allow_frames_until() raises the limit above the first frame.
 */
#include "render/frame_source.h"

#include <deque>

#include "media/jpeg_stream.h"
#include "platform/stream_read.h"

namespace kestrova::render {
namespace {

constexpr auto kReadWait = std::chrono::milliseconds(100);

}  // namespace

core::Result<std::unique_ptr<FrameSource>> FrameSource::start(const std::string& ffmpeg, Arguments arguments,
                                                              PictureSink& sink, std::uint32_t first_frame) {
  auto child = platform::ChildProcess::spawn({.program = ffmpeg,
                                              .args = std::move(arguments),
                                              .stdout_mode = platform::StreamMode::Pipe,
                                              .stderr_mode = platform::StreamMode::Pipe});
  if (!child) return core::make_error(child.error());
  return std::unique_ptr<FrameSource>(new FrameSource(std::move(child.value()), sink, first_frame));
}

FrameSource::FrameSource(platform::ChildProcess process, PictureSink& sink, std::uint32_t first_frame)
    : process_(std::move(process)),
      sink_(sink),
      ready_end_(first_frame),
      stored_end_(first_frame),
      allowed_end_(first_frame) {
  // Started only once the members it shares are initialised. The thread takes the pipe's read end
  // with it, so nothing else reads the pictures.
  storer_ = std::thread(
      [this, pictures = std::move(process_.stdout_pipe())]() mutable { store_frames(std::move(pictures)); });
}

FrameSource::~FrameSource() { stop(); }

void FrameSource::stop() {
  process_.kill();
  {
    // Set under the lock so that the storing thread cannot test the flag, miss the notification
    // and then sleep on, which would hang the join below.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  room_.notify_all();
  if (storer_.joinable()) storer_.join();
}

void FrameSource::allow_frames_until(std::uint32_t frame_end) {
  {
    std::lock_guard lock(mutex_);
    // The limit only grows: a frame once allowed stays allowed.
    if (frame_end <= allowed_end_) return;
    allowed_end_ = frame_end;
  }
  room_.notify_all();
}

// --- The storing thread ------------------------------------------------------------------------

void FrameSource::store_frames(platform::UniqueFd pictures) {
  media::JpegStreamSplitter splitter;
  std::deque<std::string> waiting;
  std::uint32_t next = stored_end_;
  bool stream_ended = false;
  std::string chunk;
  for (;;) {
    // Empties the queue before reading again, since one chunk can complete several pictures. With
    // a first frame of 0 and a limit of 2, frames 0 and 1 are stored and frame 2 blocks here,
    // leaving the pipe unread.
    while (!waiting.empty()) {
      if (!wait_for_room(next)) return;
      if (!store(waiting.front(), next)) return;
      waiting.pop_front();
      ++next;
    }
    if (stream_ended) break;
    chunk.clear();
    auto state = platform::read_available(pictures, chunk, kReadWait);
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    if (state == platform::ReadState::Closed) {
      stream_ended = true;
    } else if (state == platform::ReadState::Data) {
      for (auto& picture : splitter.feed(chunk)) waiting.push_back(std::move(picture));
      if (splitter.malformed()) return end_storing("the frame stream from ffmpeg is damaged");
    }
  }
  end_storing(splitter.has_partial_picture() ? "the frame stream from ffmpeg ended in the middle of a frame" : "");
}

bool FrameSource::wait_for_room(std::uint32_t frame) {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [&] { return stopping_ || frame < allowed_end_; });
  return !stopping_;
}

bool FrameSource::store(const std::string& picture, std::uint32_t frame) {
  if (auto taken = sink_.take(picture, frame); !taken) {
    end_storing(taken.error());
    return false;
  }
  // Moved on only after the sink has taken the picture, so poll() cannot announce a frame that is
  // not there yet.
  std::lock_guard lock(mutex_);
  stored_end_ = frame + 1;
  return true;
}

void FrameSource::end_storing(std::string error) {
  std::lock_guard lock(mutex_);
  storing_done_ = true;
  storing_error_ = std::move(error);
}

// --- Looking from the render's thread -----------------------------------------------------------

void FrameSource::collect_error_output() {
  std::string chunk;
  while (process_.stderr_pipe().valid()) {
    auto state = platform::read_available(process_.stderr_pipe(), chunk, std::chrono::milliseconds(0));
    tail_.append(chunk);
    chunk.clear();
    if (state == platform::ReadState::Closed) process_.stderr_pipe().reset();
    if (state != platform::ReadState::Data) break;
  }
}

FrameSource::State FrameSource::poll() {
  collect_error_output();
  if (finished_) return State::Finished;
  if (!own_error_.empty()) return State::Failed;
  // Asks whether the outcome is known, not whether it was good: an empty value means ffmpeg has
  // not been seen to end.
  if (!tool_succeeded_) {
    auto polled = process_.try_wait();
    if (!polled) {
      own_error_ = polled.error();
      return State::Failed;
    }
    if (polled.value()) tool_succeeded_ = polled.value()->success();
  }
  if (tool_succeeded_ == false) {
    // ffmpeg may have written its last lines between the first collection and its exit, and
    // failure() takes the reason from them.
    collect_error_output();
    return State::Failed;
  }
  std::lock_guard lock(mutex_);
  ready_end_ = stored_end_;
  if (!storing_error_.empty()) {
    own_error_ = storing_error_;
    return State::Failed;
  }
  // Done once ffmpeg has ended well and every picture it wrote is stored.
  if (!tool_succeeded_ || !storing_done_) return State::Running;
  finished_ = true;
  return State::Finished;
}

}  // namespace kestrova::render
