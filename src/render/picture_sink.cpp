/*
 * Keeps frames as numbered JPEG files in one folder, and moves, links or deletes ranges of them.
 * All three operations get their paths from frame_file_name, so a frame keeps its name in
 * whichever folder it lands.
 */
#include "render/picture_sink.h"

#include <cerrno>
#include <cstdio>
#include <fstream>

#include "platform/os_error.h"

namespace kestrova::render {

std::string frame_file_name(std::uint32_t frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frame_%08u.jpg", frame + 1);
  return name;
}

core::Status NumberedFrameFiles::take(const std::string& picture, std::uint32_t frame) {
  fs::path file = folder_ / frame_file_name(frame);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(picture.data(), static_cast<std::streamsize>(picture.size()));
  // Closing flushes the last buffered bytes, so the test below also catches a write that fails
  // only then.
  out.close();
  if (!out) return core::make_error("cannot write " + file.string() + ": " + platform::os_error_text(errno));
  return core::ok_status();
}

void NumberedFrameFiles::drop(std::uint32_t first, std::uint32_t end) const {
  for (std::uint32_t frame = first; frame < end; ++frame) {
    std::error_code ignored;
    fs::remove(folder_ / frame_file_name(frame), ignored);
  }
}

// With first 0, end 100 and link_end 102, frames 0 to 99 are moved, while 100 and 101 appear in
// both folders. Hard links need both folders on one file system. The first error ends the loop,
// and frames already moved stay moved.
core::Status NumberedFrameFiles::hand_over(std::uint32_t first, std::uint32_t end, std::uint32_t link_end,
                                           const fs::path& folder) const {
  std::error_code error;
  fs::create_directories(folder, error);
  for (std::uint32_t frame = first; frame < link_end && !error; ++frame) {
    fs::path from = folder_ / frame_file_name(frame);
    fs::path to = folder / frame_file_name(frame);
    if (frame < end) {
      fs::rename(from, to, error);
    } else {
      fs::create_hard_link(from, to, error);
    }
  }
  if (error) return core::make_error(platform::os_error_text(error.value()));
  return core::ok_status();
}

}  // namespace kestrova::render
