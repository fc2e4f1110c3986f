#pragma once
// Short sequences of pictures the model never saw, drawn by ffmpeg (scenes that look like home
// video, moved as a camera moves: panning and zooming) or taken from the demonstration clip: for
// the quality gate, and (other scenes) for calibrating the bench's int8 estimate.

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace kestrova::interpolator::testing {

struct Scene {
  std::string name;
  std::vector<std::string> ffmpeg;  // inputs and filters; the frames' options and pattern follow
  int vendor_padding = 0;           // black columns the vendor's runner gets on the right (odd widths)
};

inline void PrintTo(const Scene& scene, std::ostream* out) { *out << scene.name; }

std::vector<Scene> gate_scenes();
std::vector<Scene> calibration_scenes();

// `count` frames of the scene as frame_000001.png, ... in `folder`, with `padding` black columns
// added on the right. Throws when ffmpeg fails.
void make_scene_frames(const Scene& scene, const std::filesystem::path& folder, int count, int padding = 0);

}  // namespace kestrova::interpolator::testing
