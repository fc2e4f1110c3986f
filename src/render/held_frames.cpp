/*
 * Walks a segment's frame files in order, deletes those the tracker finds held and notes which
 * kept frame each one repeats. After the restoring, that same list fills the gaps, so it must be
 * kept between the two calls.
 */
#include "render/held_frames.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/os_error.h"
#include "render/frame_source.h"
#include "render/held_picture.h"

namespace kestrova::render {
namespace {

std::optional<std::string> read_picture(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

std::vector<HeldFrame> take_out_held_frames(const fs::path& folder, std::uint32_t first, std::uint32_t end) {
  std::vector<HeldFrame> held;
  HeldPictureTracker tracker;
  std::uint32_t reference = first;
  for (std::uint32_t frame = first; frame < end; ++frame) {
    const fs::path file = folder / frame_file_name(frame);
    auto picture = read_picture(file);
    if (!picture) {
      // Without this, the next frame could be held against a picture from before the gap, while
      // its recorded reference would be the unreadable frame.
      tracker.restart();
      reference = frame;
      continue;
    }
    auto looked = tracker.look_at(*picture);
    if (!looked || !looked.value()) {
      // Reached for a changed picture and for one that cannot be decoded. If 11 and 12 repeat 10
      // and 13 differs, the list gets {11, 10} and {12, 10}, and 13 becomes the reference.
      reference = frame;
      continue;
    }
    std::error_code error;
    if (fs::remove(file, error)) held.push_back({frame, reference});
  }
  return held;
}

core::Status restore_held_frames(const fs::path& restored, const std::vector<HeldFrame>& held) {
  for (const HeldFrame& frame : held) {
    const fs::path from = restored / frame_file_name(frame.holds);
    const fs::path to = restored / frame_file_name(frame.frame);
    std::error_code error;
    fs::create_hard_link(from, to, error);
    if (error) {
      error.clear();
      fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    }
    if (error)
      return core::make_error("cannot give " + to.string() + " its picture: " + platform::os_error_text(error.value()));
  }
  return core::ok_status();
}

}  // namespace kestrova::render
