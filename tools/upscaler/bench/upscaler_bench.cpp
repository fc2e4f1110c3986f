// kestrova-upscaler-bench: how fast and how lean the CPU runner is.
//
//   kestrova-upscaler-bench [--frames N] [--repeats N] [--vulkan PATH | --no-vulkan]
//
// For both SRVGG models and each precision (fp32, bf16, int8): seconds per 640x480 frame and the
// effective multiply-adds per second of the bare oneDNN convolution chain and of the runner end to
// end (decode, network, encode, as the pipelines run it with -j 2:2:2), the machine's load
// average beside each row. The pipelines hand the runner a whole segment of frames at a time, so
// its figure is the time each further frame adds (a run over all frames less a run over one,
// divided by the frames in between); the time to start (loading the model, preparing the
// convolutions) is shown apart; the runner's peak memory on a 1920x1080 frame; and the Vulkan runner
// on the same 640x480 frame. Frames are made with ffmpeg. int8 needs the model's calibration file
// beside it (scripts/setup-tools.sh copies them). Prints figures; asserts nothing.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "convolution_chain.h"
#include "float/precision.h"
#include "model/network_loader.h"
#include "run_program.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrova::upscaler;
using testing::run_program;

struct Options {
  int frames = 8;
  int repeats = 3;  // each figure is the best of this many runs
  fs::path vulkan = fs::path(KESTROVA_BENCH_REPOSITORY_ROOT) / "binaries" / "vendor" / "realesrgan-ncnn-vulkan";
};

void make_frames(const fs::path& folder, const std::string& size, int count) {
  fs::create_directories(folder);
  const std::string graph = "mandelbrot=size=" + size +
                            ":start_scale=0.3:end_scale=0.3:start_x=-0.75:start_y=0.1[m];testsrc2=size=" + size +
                            "[t];[t][m]blend=all_mode=overlay:all_opacity=0.5,format=rgb24,gblur=sigma=1";
  auto result = run_program({"ffmpeg", "-loglevel", "error", "-y", "-filter_complex", graph, "-frames:v",
                             std::to_string(count), "-q:v", "1", (folder / "frame_%06d.jpg").string()});
  if (result.exit_code != 0) throw std::runtime_error("ffmpeg failed: " + result.err);
}

testing::ProgramResult run_runner(const fs::path& in, const fs::path& out, const fs::path& models,
                                  const std::string& model, const std::string& precision) {
  fs::remove_all(out);
  auto result = run_program({testing::runner_path().string(), "-i", in.string(), "-o", out.string(), "-s", "4", "-m",
                             models.string(), "-n", model, "-j", "2:2:2", "-f", "jpg", "-p", precision});
  if (result.exit_code != 0) throw std::runtime_error("runner failed: " + result.err);
  return result;
}

// Other work on the machine slows every figure here: the load average tells how much there was.
std::string load_average() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) != 3) return "?";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
  return text;
}

void print_load(const char* when) { std::printf("%s: %s\n", when, load_average().c_str()); }

Precision precision_named(const std::string& name) {
  if (name == "bf16") return Precision::bf16;
  if (name == "int8") return Precision::int8;
  return Precision::fp32;
}

int run(const Options& options) {
  testing::TemporaryFolder work;
  const fs::path frames = work.path() / "frames";
  const fs::path one_frame = work.path() / "one-frame";
  const fs::path full_hd = work.path() / "full-hd";
  make_frames(frames, "640x480", options.frames);
  make_frames(full_hd, "1920x1080", 1);
  fs::create_directories(one_frame);
  fs::copy_file(frames / "frame_000001.jpg", one_frame / "frame_000001.jpg");

  std::vector<std::string> precisions{"fp32"};
  if (bf16_convolution_available()) precisions.push_back("bf16");
  if (int8_convolution_available()) precisions.push_back("int8");

  print_load("load average at the start");
  std::printf("processor: VNNI %s\n", vnni_available() ? "yes" : "no");
  std::fflush(stdout);
  std::printf(
      "Seconds per 640x480 frame (runner: %d frames less 1, -j 2:2:2; best of %d runs); GMAC/s = multiply-adds per "
      "second:\n",
      options.frames, options.repeats);
  std::printf("%-22s %-5s %11s %8s %11s %8s %7s %9s  %s\n", "model", "prec", "conv chain", "GMAC/s", "runner", "GMAC/s",
              "ratio", "start-up", "load average");
  struct Model {
    std::string name;
    std::string file;
  };
  const Model models[] = {{"realesr-general-x4v3", "realesr-general-x4v3"},
                          {"realesr-animevideov3", "realesr-animevideov3-x4"}};
  std::vector<std::pair<std::string, double>> default_speed;
  for (const Model& model : models) {
    auto folder = testing::find_model_folder(model.file);
    if (!folder) {
      std::printf("%-22s model files not found\n", model.name.c_str());
      continue;
    }
    auto network = load_network(*folder / (model.file + ".param"), *folder / (model.file + ".bin"));
    if (!network) throw std::runtime_error(network.error());
    const double giga_multiply_adds = bench::convolution_multiply_adds(network.value(), 640, 480) / 1e9;
    std::map<std::string, double> runner_seconds;
    for (const std::string& precision : precisions) {
      const Precision p = precision_named(precision);
      if (p == Precision::int8 && !fs::exists(*folder / (model.file + ".int8.json"))) {
        std::printf("%-22s %-5s no calibration file beside the model\n", model.name.c_str(), precision.c_str());
        continue;
      }
      // Alternating the two gives both the same chances of a quiet moment on a shared machine.
      double chain = 1e30;
      double all_frames = 1e30;
      double first_frame = 1e30;
      for (int run = 0; run < options.repeats; ++run) {
        chain = std::min(chain, bench::time_convolution_chain(network.value(), p, 640, 480, 1));
        first_frame =
            std::min(first_frame, run_runner(one_frame, work.path() / "out", *folder, model.name, precision).seconds);
        all_frames =
            std::min(all_frames, run_runner(frames, work.path() / "out", *folder, model.name, precision).seconds);
      }
      const double per_frame = (all_frames - first_frame) / (options.frames - 1);
      runner_seconds[precision] = per_frame;
      std::printf("%-22s %-5s %10.3fs %8.0f %10.3fs %8.0f %6.2fx %8.2fs  %s\n", model.name.c_str(), precision.c_str(),
                  chain, giga_multiply_adds / chain, per_frame, giga_multiply_adds / per_frame, per_frame / chain,
                  first_frame - per_frame, load_average().c_str());
      std::fflush(stdout);
    }
    if (runner_seconds.contains("bf16") && runner_seconds.contains("int8"))
      std::printf("%-22s int8 runner %.2fx as fast as bf16\n", model.name.c_str(),
                  runner_seconds["bf16"] / runner_seconds["int8"]);
    auto fastest = std::min_element(runner_seconds.begin(), runner_seconds.end(),
                                    [](const auto& a, const auto& b) { return a.second < b.second; });
    if (fastest != runner_seconds.end()) default_speed.emplace_back(model.name, fastest->second);
  }

  if (auto folder = testing::find_model_folder("realesr-general-x4v3")) {
    std::printf("\n1920x1080 frame, realesr-general-x4v3:\n");
    for (const std::string& precision : precisions) {
      if (precision == "int8" && !fs::exists(*folder / "realesr-general-x4v3.int8.json")) continue;
      const auto result = run_runner(full_hd, work.path() / "out", *folder, "realesr-general-x4v3", precision);
      std::printf("  %-5s %.2f s, peak memory %.0f MiB  (load average %s)\n", precision.c_str(), result.seconds,
                  static_cast<double>(result.peak_memory_kib) / 1024.0, load_average().c_str());
    }
  }

  if (!options.vulkan.empty() && fs::exists(options.vulkan)) {
    std::printf("\nVulkan runner (%s) on the same 640x480 frame:\n", options.vulkan.c_str());
    for (const auto& [name, ours] : default_speed) {
      const Model* model = name == models[0].name ? &models[0] : &models[1];
      auto folder = testing::find_model_folder(model->file);
      fs::remove_all(work.path() / "out");
      fs::create_directories(work.path() / "out");
      const auto result =
          run_program({options.vulkan.string(), "-i", one_frame.string(), "-o", (work.path() / "out").string(), "-s",
                       "4", "-m", folder->string(), "-n", name, "-f", "jpg"});
      std::printf("%-22s %9.2f s  (this runner %.2f s: %.0fx faster)%s\n", name.c_str(), result.seconds, ours,
                  result.seconds / ours, result.exit_code == 0 ? "" : "  [Vulkan runner failed]");
      std::fflush(stdout);
    }
  }
  print_load("load average at the end");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--frames" && i + 1 < argc)
      options.frames = std::max(2, std::stoi(argv[++i]));  // one to start with, at least one more
    else if (argument == "--vulkan" && i + 1 < argc)
      options.vulkan = argv[++i];
    else if (argument == "--repeats" && i + 1 < argc)
      options.repeats = std::max(1, std::stoi(argv[++i]));
    else if (argument == "--no-vulkan")
      options.vulkan.clear();
    else {
      std::fprintf(stderr, "usage: kestrova-upscaler-bench [--frames N] [--repeats N] [--vulkan PATH | --no-vulkan]\n");
      return 2;
    }
  }
  try {
    return run(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kestrova-upscaler-bench: %s\n", error.what());
    return 1;
  }
}
