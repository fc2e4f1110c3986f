// kestrova-upscaler-bench: how fast and how lean the CPU runner is.
//
//   kestrova-upscaler-bench [--frames N] [--repeats N] [--vulkan PATH | --no-vulkan]
//
// For both SRVGG models and each precision: seconds per 640x480 frame of the bare oneDNN
// convolution chain and of the runner end to end (decode, network, encode, as the pipelines run
// it with -j 2:2:2), the runner's peak memory on a 1920x1080 frame, and the Vulkan runner on the
// same 640x480 frame. Frames are made with ffmpeg. Prints figures; asserts nothing.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "convolution_chain.h"
#include "network_loader.h"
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
  const std::string graph = "mandelbrot=size=" + size + ":start_scale=0.3:end_scale=0.3:start_x=-0.75:start_y=0.1[m];testsrc2=size=" +
                            size + "[t];[t][m]blend=all_mode=overlay:all_opacity=0.5,format=rgb24,gblur=sigma=1";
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
void print_load(const char* when) {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) std::printf("%s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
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

  print_load("load average at the start");
  std::fflush(stdout);
  std::printf("Seconds per 640x480 frame (%d frames, -j 2:2:2, best of %d runs):\n", options.frames, options.repeats);
  std::printf("%-22s %-6s %12s %12s %8s\n", "model", "prec", "conv chain", "runner", "ratio");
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
    for (const std::string& precision : precisions) {
      const Precision p = precision == "fp32" ? Precision::fp32 : Precision::bf16;
      // Alternating the two gives both the same chances of a quiet moment on a shared machine.
      double chain = 1e30;
      double per_frame = 1e30;
      for (int run = 0; run < options.repeats; ++run) {
        chain = std::min(chain, bench::time_convolution_chain(network.value(), p, 640, 480, 1));
        const auto runner = run_runner(frames, work.path() / "out", *folder, model.name, precision);
        per_frame = std::min(per_frame, runner.seconds / options.frames);
      }
      std::printf("%-22s %-6s %11.3fs %11.3fs %7.2fx\n", model.name.c_str(), precision.c_str(), chain, per_frame,
                  per_frame / chain);
      std::fflush(stdout);
      if (precision == precisions.back()) default_speed.emplace_back(model.name, per_frame);
    }
  }

  if (auto folder = testing::find_model_folder("realesr-general-x4v3")) {
    const auto result = run_runner(full_hd, work.path() / "out", *folder, "realesr-general-x4v3", "auto");
    std::printf("\n1920x1080 frame, realesr-general-x4v3, default precision: %.2f s, peak memory %.0f MiB\n",
                result.seconds, static_cast<double>(result.peak_memory_kib) / 1024.0);
  }

  if (!options.vulkan.empty() && fs::exists(options.vulkan)) {
    std::printf("\nVulkan runner (%s) on the same 640x480 frame:\n", options.vulkan.c_str());
    for (const auto& [name, ours] : default_speed) {
      const Model* model = name == models[0].name ? &models[0] : &models[1];
      auto folder = testing::find_model_folder(model->file);
      fs::remove_all(work.path() / "out");
      fs::create_directories(work.path() / "out");
      const auto result = run_program({options.vulkan.string(), "-i", one_frame.string(), "-o", (work.path() / "out").string(),
                                       "-s", "4", "-m", folder->string(), "-n", name, "-f", "jpg"});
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
    if (argument == "--frames" && i + 1 < argc) options.frames = std::stoi(argv[++i]);
    else if (argument == "--vulkan" && i + 1 < argc) options.vulkan = argv[++i];
    else if (argument == "--repeats" && i + 1 < argc) options.repeats = std::max(1, std::stoi(argv[++i]));
    else if (argument == "--no-vulkan") options.vulkan.clear();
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
