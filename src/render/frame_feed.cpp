/*
 * Presents one ffmpeg run as a frame feed: the source stores its pictures through the
 * numbered-file sink, and polling the feed polls the source, which is what moves ready_end() and
 * the finished flag forward.
 */
#include "render/frame_feed.h"

namespace kestrova::render {

core::Result<std::unique_ptr<LiveFrameFeed>> LiveFrameFeed::start(const std::string& ffmpeg, Arguments arguments,
                                                                  fs::path staging, std::uint32_t first_frame) {
  auto feed = std::unique_ptr<LiveFrameFeed>(new LiveFrameFeed());
  // Made before the source, which keeps a reference to it and whose thread may use it as soon as
  // it runs.
  feed->frames_ = std::make_unique<NumberedFrameFiles>(std::move(staging));
  auto started = FrameSource::start(ffmpeg, std::move(arguments), *feed->frames_, first_frame);
  if (!started) return core::make_error(started.error());
  feed->source_ = std::move(started.value());
  return feed;
}

FrameFeed::State LiveFrameFeed::poll() {
  switch (source_->poll()) {
    case FrameSource::State::Running:
      return State::Running;
    case FrameSource::State::Finished:
      return State::Finished;
    case FrameSource::State::Failed:
      break;
  }
  return State::Failed;
}

// Once the run has ended well, the frames it stored are the whole video's.
std::optional<std::uint32_t> LiveFrameFeed::total_frames() const {
  if (!source_->finished()) return std::nullopt;
  return source_->ready_end();
}

}  // namespace kestrova::render
