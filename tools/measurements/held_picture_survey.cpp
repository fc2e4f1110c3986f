// Measures how consecutive frames differ, on the JPEG pictures a render hands the AI runner, so
// that the held-picture thresholds rest on figures (see held-pictures.sh, which makes the fixtures
// and summarises what this prints).
//
//   held-picture-survey pairs FRAMES.mjpeg [CLEAN.mjpeg]
//       One line per pair of consecutive frames: the pair's truth (S: the clean frames are the
//       same picture, D: they differ, ?: no clean stream), whether the JPEG bytes are equal, and
//       the block statistics of render/picture_difference.h for luma and chroma.
//   held-picture-survey decide FRAMES.mjpeg [CLEAN.mjpeg] [BLOCK_MEAN MEAN_SHIFT]
//       The held-picture decision frame by frame, as a render makes it, against the truth: frames
//       held, frames wrongly held (a different picture reused) and holds missed; with the
//       thresholds of src/render/held_picture.h, or the ones given.
//   held-picture-survey speed FRAMES.mjpeg [ROUNDS]
//       Milliseconds per frame to decode a picture's planes and to compare it with the one before.
//
// FRAMES.mjpeg is ffmpeg's image2pipe output with -c:v mjpeg -q:v 1, as a render takes frames.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "media/jpeg_stream.h"
#include "render/held_picture.h"
#include "render/picture_difference.h"
#include "render/picture_planes.h"

namespace {

using namespace kestrova::render;
using kestrova::media::JpegStreamSplitter;

std::optional<std::vector<std::string>> read_pictures(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  JpegStreamSplitter splitter;
  auto pictures = splitter.feed(bytes);
  if (splitter.malformed() || splitter.has_partial_picture()) return std::nullopt;
  return pictures;
}

bool decode(PicturePlaneDecoder& decoder, const std::string& jpeg, PicturePlanes& planes) {
  auto decoded = decoder.decode(jpeg, planes);
  if (!decoded) std::fprintf(stderr, "%s\n", decoded.error().c_str());
  return decoded.ok();
}

bool same_samples(const PicturePlanes& a, const PicturePlanes& b) {
  if (!comparable(a, b)) return false;
  for (std::size_t i = 0; i < a.planes.size(); ++i) {
    if (a.planes[i].samples != b.planes[i].samples) return false;
  }
  return true;
}

// Per pair (frame i against frame i - 1): whether the clean frames are the same picture.
std::optional<std::vector<char>> truths(const char* clean_path, std::size_t frames) {
  std::vector<char> truth(frames, '?');
  if (!clean_path) return truth;
  auto clean = read_pictures(clean_path);
  if (!clean) return std::nullopt;
  if (clean->size() != frames) {
    std::fprintf(stderr, "the clean stream has %zu frames, the tested one %zu\n", clean->size(), frames);
    return std::nullopt;
  }
  PicturePlaneDecoder decoder;
  PicturePlanes before, now;
  for (std::size_t i = 0; i < frames; ++i) {
    if (!decode(decoder, (*clean)[i], now)) return std::nullopt;
    if (i > 0) truth[i] = same_samples(before, now) ? 'S' : 'D';
    std::swap(before, now);
  }
  return truth;
}

void print_plane(const PlaneDifference& plane) {
  std::printf("\t%.3f\t%.3f\t%u\t%.4f", plane.largest_block_mean, plane.largest_block_shift, plane.largest_sample,
              plane.mean_shift);
}

int survey_pairs(const std::vector<std::string>& pictures, const std::vector<char>& truth) {
  std::printf(
      "pair\ttruth\tbytes_equal\tY_block_mean\tY_block_shift\tY_sample\tY_mean_shift\tC_block_mean\tC_block_shift\t"
      "C_sample\tC_mean_shift\n");
  PicturePlaneDecoder decoder;
  PicturePlanes before, now;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    if (!decode(decoder, pictures[i], now)) return 1;
    if (i > 0) {
      if (!comparable(before, now)) return std::fprintf(stderr, "frame %zu changes size\n", i), 1;
      PictureDifference difference = measure_difference(before, now);
      std::printf("%zu\t%c\t%d", i, truth[i], pictures[i] == pictures[i - 1] ? 1 : 0);
      print_plane(difference.luma);
      print_plane(difference.chroma);
      std::printf("\n");
    }
    std::swap(before, now);
  }
  return 0;
}

// A held frame is wrongly held when its clean picture differs from the clean picture of the frame
// whose restoration it gets (the last frame the render hands the runner); a hold is missed when
// the two clean pictures are the same and the frame is handed over all the same.
int survey_decisions(const std::vector<std::string>& pictures, const std::vector<std::string>& clean,
                     HeldPictureThresholds thresholds) {
  HeldPictureTracker tracker(thresholds);
  PicturePlaneDecoder decoder;
  PicturePlanes reference, now;
  std::size_t held = 0, wrongly_held = 0, missed = 0, truly_held = 0;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    auto decision = tracker.look_at(pictures[i]);
    if (!decision) return std::fprintf(stderr, "frame %zu: %s\n", i, decision.error().c_str()), 1;
    if (!decode(decoder, clean[i], now)) return 1;
    const bool is_held = decision.value();
    const bool truly = i > 0 && same_samples(reference, now);
    held += is_held;
    truly_held += truly;
    if (is_held && !truly) {
      ++wrongly_held;
      std::printf("wrongly held: frame %zu\n", i);
    }
    if (!is_held && truly) ++missed;
    if (!is_held) std::swap(reference, now);
  }
  std::printf("frames\t%zu\nheld\t%zu\ntruly_held\t%zu\nwrongly_held\t%zu\nmissed\t%zu\n", pictures.size(), held,
              truly_held, wrongly_held, missed);
  return 0;
}

double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

int survey_speed(const std::vector<std::string>& pictures, int rounds) {
  PicturePlaneDecoder decoder;
  PicturePlanes before, now;
  double decoding = 0.0, comparing = 0.0, tracking = 0.0;
  std::size_t pairs = 0;
  double sink = 0.0;
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      auto start = std::chrono::steady_clock::now();
      if (!decode(decoder, pictures[i], now)) return 1;
      decoding += milliseconds_since(start);
      if (i > 0) {
        start = std::chrono::steady_clock::now();
        sink += measure_difference(before, now).luma.largest_block_mean;
        comparing += milliseconds_since(start);
        ++pairs;
      }
      std::swap(before, now);
    }
    HeldPictureTracker tracker;
    auto start = std::chrono::steady_clock::now();
    for (const auto& picture : pictures) {
      if (!tracker.look_at(picture)) return 1;
    }
    tracking += milliseconds_since(start);
  }
  const double frames = double(pictures.size()) * rounds;
  std::printf("size\t%ux%u\nframes\t%.0f\ndecode_ms_per_frame\t%.3f\ncompare_ms_per_pair\t%.3f\n", before.width,
              before.height, frames, decoding / frames, comparing / double(pairs));
  std::printf("tracker_ms_per_frame\t%.3f\n(checksum %.1f)\n", tracking / frames, sink);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: held-picture-survey pairs|decide FRAMES.mjpeg [CLEAN.mjpeg]\n"
                 "       held-picture-survey speed FRAMES.mjpeg [ROUNDS]\n");
    return 2;
  }
  const std::string mode = argv[1];
  auto pictures = read_pictures(argv[2]);
  if (!pictures || pictures->empty()) return std::fprintf(stderr, "cannot read pictures from %s\n", argv[2]), 1;
  if (mode == "speed") return survey_speed(*pictures, argc > 3 ? std::atoi(argv[3]) : 5);
  auto truth = truths(argc > 3 ? argv[3] : nullptr, pictures->size());
  if (!truth) return std::fprintf(stderr, "cannot read the clean stream\n"), 1;
  if (mode == "pairs") return survey_pairs(*pictures, *truth);
  if (mode == "decide") {
    auto clean = argc > 3 ? read_pictures(argv[3]) : pictures;
    if (!clean || clean->size() != pictures->size()) return std::fprintf(stderr, "cannot read the clean stream\n"), 1;
    HeldPictureThresholds thresholds = kHeldPictureThresholds;
    if (argc > 5) thresholds = HeldPictureThresholds{std::atof(argv[4]), std::atof(argv[5])};
    return survey_decisions(*pictures, *clean, thresholds);
  }
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}
