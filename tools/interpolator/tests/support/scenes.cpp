#include "scenes.h"

#include <stdexcept>

#include "interpolator_paths.h"
#include "run_program.h"

namespace kestrova::interpolator::testing {
namespace {

// A camera moving over a picture drawn at 640x480: it pans (pan_x, pan_y) pixels a frame and zooms
// in `zoom` percent a frame, seeing `width` x `height` of it.
std::string camera(int width, int height, int pan_x, int pan_y, int zoom = 2) {
  const std::string z = "(1+0.0" + std::to_string(zoom) + "*n)";
  return "scale=w='trunc(640*" + z + "/2)*2':h='trunc(480*" + z +
         "/2)*2':eval=frame:flags=bicubic,crop=" + std::to_string(width) + ":" + std::to_string(height) + ":'200+" +
         std::to_string(pan_x) + "*n':'150+" + std::to_string(pan_y) + "*n'";
}

// Leaves in sunlight: blurred noise, strong contrast, green.
const std::string kFoliage =
    "color=c=0x808080:size=640x480:rate=25,format=rgb24,noise=alls=100:allf=u:all_seed=3,gblur=sigma=3,"
    "eq=contrast=3,colorchannelmixer=rr=0.5:gg=0.85:bb=0.3:gb=0.1,";

// Wood grain under a window's light.
const std::string kWood =
    "color=c=black:size=640x480:rate=25,format=rgb24,geq=r='120+50*sin((X+25*sin(Y/60))/9)+15*sin(Y/7)+40*exp(-"
    "(pow(X-420,2)+pow(Y-200,2))/20000)':g='80+35*sin((X+25*sin(Y/60))/9)+10*sin(Y/7)+30*exp(-(pow(X-420,2)+pow(Y-"
    "200,2))/20000)':b='45+20*sin((X+25*sin(Y/60))/9)',noise=alls=4:allf=t:all_seed=9,";

// A sky with soft clouds over a dark hedge.
const std::string kSky =
    "color=c=black:size=640x480:rate=25,format=rgb24,geq=r='clip(90+100*Y/H+50*sin(X/70)*sin(Y/45),0,255)*lt(Y,380)+"
    "30*gte(Y,380)':g='clip(140+80*Y/H+40*sin(X/70)*sin(Y/45),0,255)*lt(Y,380)+60*gte(Y,380)':b='clip(220+20*Y/"
    "H,0,255)*lt(Y,380)+"
    "25*gte(Y,380)',noise=alls=6:allf=t:all_seed=13,gblur=sigma=1.5,";

}  // namespace

std::vector<Scene> gate_scenes() {
  const std::string clip = demonstration_clip().string();
  return {
      {"foliage_pan_and_zoom", {"-f", "lavfi", "-i", kFoliage + camera(224, 150, 6, 3)}},
      {"wood_pan", {"-f", "lavfi", "-i", kWood + camera(192, 144, -5, 2)}},
      // A fast camera: 14 pixels a frame across and 4 % closer each frame.
      {"foliage_fast_pan", {"-f", "lavfi", "-i", kFoliage + camera(192, 128, 14, -4, 4)}},
      // The demonstration clip's own motion, shrunk.
      {"demonstration_clip", {"-i", clip, "-vf", "select=gte(n\\,40),scale=224:168:flags=area"}},
      // A width that is not a multiple of 32: the vendor's runner mangles those rows, so it gets the
      // picture padded with black to 224, as this runner pads it inside, and its result is cut back.
      {"odd_width", {"-i", clip, "-vf", "select=gte(n\\,120),scale=200:150:flags=area"}, 24},
  };
}

std::vector<Scene> calibration_scenes() {
  const std::string clip = demonstration_clip().string();
  return {
      {"sky_pan", {"-f", "lavfi", "-i", kSky + camera(224, 160, 8, 1)}},
      {"wood_zoom", {"-f", "lavfi", "-i", kWood + camera(224, 160, 0, 0, 5)}},
      {"demonstration_clip_later", {"-i", clip, "-vf", "select=gte(n\\,150),scale=224:168:flags=area"}},
  };
}

void make_scene_frames(const Scene& scene, const std::filesystem::path& folder, int count, int padding) {
  std::filesystem::create_directories(folder);
  std::vector<std::string> command{"ffmpeg", "-loglevel", "error", "-y"};
  command.insert(command.end(), scene.ffmpeg.begin(), scene.ffmpeg.end());
  if (padding > 0) command.back() += ",pad=iw+" + std::to_string(padding) + ":ih:0:0:black";
  command.insert(command.end(),
                 {"-frames:v", std::to_string(count), "-pix_fmt", "rgb24", (folder / "frame_%06d.png").string()});
  auto made = upscaler::testing::run_program(command);
  if (made.exit_code != 0) throw std::runtime_error("ffmpeg: " + made.err);
}

}  // namespace kestrova::interpolator::testing
