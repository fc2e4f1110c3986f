#pragma once
// Where the pictures of a source's frame stream go, one by one, numbered over the whole video: a
// folder of numbered frame files (the names the AI runners read), or a cluster's chunk files.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.h"

namespace kestrova::render {

namespace fs = std::filesystem;

// Frame file names over the whole video: frame number + 1, as the runners count.
std::string frame_file_name(std::uint32_t frame);
inline constexpr const char* kFramePattern = "frame_%08d.jpg";

class PictureSink {
 public:
  virtual ~PictureSink() = default;
  // Keeps one JPEG picture, frame `frame` of the video. The error is the system's text.
  virtual core::Status take(const std::string& picture, std::uint32_t frame) = 0;
};

// A folder of numbered frame files.
class NumberedFrameFiles final : public PictureSink {
 public:
  explicit NumberedFrameFiles(fs::path folder) : folder_(std::move(folder)) {}
  const fs::path& folder() const { return folder_; }

  // "cannot write FILE: REASON" when the file cannot be written.
  core::Status take(const std::string& picture, std::uint32_t frame) override;

  // Moves frames [first, end) into `folder`; links frames [end, link_end) there as well (they stay
  // for the next segment). The error is the system's text.
  core::Status hand_over(std::uint32_t first, std::uint32_t end, std::uint32_t link_end, const fs::path& folder) const;

  // Deletes frames [first, end).
  void drop(std::uint32_t first, std::uint32_t end) const;

 private:
  fs::path folder_;
};

}  // namespace kestrova::render
