// kestrova-upscaler-bench: how fast and how lean the CPU runner is.
//
//   kestrova-upscaler-bench [--frames N] [--repeats N] [--models general,animevideov3,x4plus]
//                           [--precisions fp32,bf16,int8] [--no-full-hd] [--vulkan PATH | --no-vulkan]
//                           [--clip VIDEO]
//
// For each model and precision: seconds per frame and the effective multiply-adds per second of the
// bare oneDNN convolution chain and of the runner end to end (decode, network, encode, as the
// pipelines run it with -j 2:2:2), with the machine's load average beside each row. The pipelines
// hand the runner a whole segment of frames at a time, so its figure is the time each further
// frame adds (a run over all frames less a run over one, divided by the frames in between); the
// time to start (loading the model, preparing the convolutions) is shown apart. A second table
// splits each frame's time, in core-seconds, into the runner's stages (its own -v report:
// runner/time_split.h); what the stages leave of cores x seconds is time the cores sat idle.
// Then the runner's peak memory on a 1920x1080 frame, and the Vulkan runner on the first model's
// frame. Frames are made with ffmpeg: colour bars over a fractal, whose fully saturated colours
// put many values beyond the int8 ranges (the most the runner has to carry past them:
// clipped_values.h), or with --clip the first frames of a video, scaled to each size. int8's time
// depends on the content that way; the other precisions' does not. int8 needs the model's
// calibration file beside it
// (scripts/setup-tools.sh copies them). Prints figures; asserts nothing.
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "convolution_chain.h"
#include "float/precision.h"
#include "model/network_loader.h"
#include "run_program.h"
#include "runner/time_split.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrova::upscaler;

// The cores this process may run on (taskset, a container's share), not all the machine has.
unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}
using testing::run_program;

struct Model {
  std::string key;   // as --models names it
  std::string name;  // as -n names it
  std::string file;  // the files' name
  std::vector<std::pair<int, int>> sizes;
};

const Model kModels[] = {
    {"general", "realesr-general-x4v3", "realesr-general-x4v3", {{640, 480}}},
    {"animevideov3", "realesr-animevideov3", "realesr-animevideov3-x4", {{640, 480}}},
    {"x4plus", "realesrgan-x4plus", "realesrgan-x4plus", {{320, 240}, {640, 480}}},
};

struct Options {
  int frames = 8;
  int repeats = 3;  // each figure is the best of this many runs
  std::vector<std::string> models{"general", "animevideov3", "x4plus"};
  std::vector<std::string> precisions{"fp32", "bf16", "int8"};
  bool full_hd = true;
  fs::path vulkan = fs::path(KESTROVA_BENCH_REPOSITORY_ROOT) / "binaries" / "vendor" / "realesrgan-ncnn-vulkan";
  fs::path clip;  // none: the synthetic frames
};

std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> items;
  std::istringstream stream(text);
  for (std::string item; std::getline(stream, item, ',');)
    if (!item.empty()) items.push_back(item);
  return items;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// `count` frames of `width` x `height`: the first ones of `clip`, or colour bars over a fractal.
void make_frames(const fs::path& folder, int width, int height, int count, const fs::path& clip) {
  fs::create_directories(folder);
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  std::vector<std::string> command{"ffmpeg", "-loglevel", "error", "-y"};
  if (clip.empty()) {
    const std::string graph = "mandelbrot=size=" + size +
                              ":start_scale=0.3:end_scale=0.3:start_x=-0.75:start_y=0.1[m];testsrc2=size=" + size +
                              "[t];[t][m]blend=all_mode=overlay:all_opacity=0.5,format=rgb24,gblur=sigma=1";
    command.insert(command.end(), {"-filter_complex", graph});
  } else {
    command.insert(command.end(), {"-i", clip.string(), "-vf", "scale=" + size + ",format=rgb24"});
  }
  command.insert(command.end(),
                 {"-frames:v", std::to_string(count), "-q:v", "1", (folder / "frame_%06d.jpg").string()});
  auto result = run_program(command);
  if (result.exit_code != 0) throw std::runtime_error("ffmpeg failed: " + result.err);
  size_t made = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++made;
  if (made < static_cast<size_t>(count))
    throw std::runtime_error(clip.string() + " has fewer than " + std::to_string(count) + " frames");
}

struct RunnerRun {
  double seconds = 0;
  long peak_memory_kib = 0;
  TimeTotals totals;
};

RunnerRun run_runner(const fs::path& in, const fs::path& out, const fs::path& models, const std::string& model,
                     const std::string& precision) {
  fs::remove_all(out);
  auto result = run_program({testing::runner_path().string(), "-i", in.string(), "-o", out.string(), "-s", "4", "-m",
                             models.string(), "-n", model, "-j", "2:2:2", "-f", "jpg", "-p", precision, "-v"});
  if (result.exit_code != 0) throw std::runtime_error("runner failed: " + result.err);
  auto totals = parse_time_totals(result.err);
  if (!totals) throw std::runtime_error("the runner's -v output has no time split: " + result.err);
  return {result.seconds, result.peak_memory_kib, *totals};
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

// One row of both tables: a model at one size in one precision.
struct Row {
  std::string label;
  double chain = 0;
  double runner = 0;   // seconds each further frame adds
  double startup = 0;  // the one-frame run less one frame
  TimeTotals per_frame;
  std::string load;
};

TimeTotals per_frame_difference(const TimeTotals& all, const TimeTotals& one, int frames) {
  TimeTotals difference;
  for (int i = 0; i < kStageCount; ++i) difference.seconds[i] = (all.seconds[i] - one.seconds[i]) / frames;
  difference.margins = (all.margins - one.margins) / frames;
  difference.network_wall = (all.network_wall - one.network_wall) / frames;
  difference.network_threads = all.network_threads;
  return difference;
}

class Bench {
 public:
  explicit Bench(const Options& options) : options_(options) {}

  int run() {
    print_load("load average at the start");
    std::printf("processor: %u cores for this process; VNNI %s, native bf16 %s, optimized int8 %s\n", usable_cores(),
                vnni_available() ? "yes" : "no", bf16_convolution_available() ? "yes" : "no",
                int8_convolution_available() ? "yes" : "no");
    std::printf("frames: %s\n", options_.clip.empty() ? "colour bars over a fractal" : options_.clip.c_str());
    std::printf(
        "Seconds per frame (runner: %d frames less 1, -j 2:2:2; best of %d runs); GMAC/s = multiply-adds per "
        "second:\n",
        options_.frames, options_.repeats);
    std::printf("%-32s %11s %8s %11s %8s %7s %9s  %s\n", "model, size, precision", "conv chain", "GMAC/s", "runner",
                "GMAC/s", "ratio", "start-up", "load average");
    std::fflush(stdout);
    for (const Model& model : kModels) {
      if (contains(options_.models, model.key)) bench_model(model);
    }
    print_split();
    if (options_.full_hd) bench_full_hd();
    bench_vulkan();
    print_load("load average at the end");
    return 0;
  }

 private:
  void bench_model(const Model& model) {
    auto folder = testing::find_model_folder(model.file);
    if (!folder) {
      std::printf("%-32s model files not found\n", model.name.c_str());
      return;
    }
    auto network = load_network(*folder / (model.file + ".param"), *folder / (model.file + ".bin"));
    if (!network) throw std::runtime_error(network.error());
    for (const auto& [width, height] : model.sizes) {
      const fs::path frames = frames_of(width, height, options_.frames);
      const fs::path one_frame = frames_of(width, height, 1);
      const double giga_multiply_adds = bench::convolution_multiply_adds(network.value(), width, height) / 1e9;
      std::map<std::string, double> runner_seconds;
      for (const std::string& precision : options_.precisions) {
        if (!runs(precision, *folder, model)) continue;
        Row row = measure(network.value(), *folder, model, precision, width, height, frames, one_frame);
        runner_seconds[precision] = row.runner;
        std::printf("%-32s %10.3fs %8.0f %10.3fs %8.0f %6.2fx %8.2fs  %s\n", row.label.c_str(), row.chain,
                    giga_multiply_adds / row.chain, row.runner, giga_multiply_adds / row.runner, row.runner / row.chain,
                    row.startup, row.load.c_str());
        std::fflush(stdout);
        rows_.push_back(row);
      }
      if (runner_seconds.contains("bf16") && runner_seconds.contains("int8"))
        std::printf("%-32s int8 runner %.2fx as fast as bf16\n", model.name.c_str(),
                    runner_seconds["bf16"] / runner_seconds["int8"]);
    }
  }

  bool runs(const std::string& precision, const fs::path& folder, const Model& model) const {
    if (precision == "bf16" && !bf16_convolution_available()) return false;
    if (precision != "int8") return true;
    if (!int8_convolution_available()) return false;
    if (fs::exists(folder / (model.file + ".int8.json"))) return true;
    std::printf("%-32s no int8 calibration beside the model\n", model.name.c_str());
    return false;
  }

  Row measure(const Network& network, const fs::path& folder, const Model& model, const std::string& precision,
              int width, int height, const fs::path& frames, const fs::path& one_frame) {
    // Alternating the three gives each the same chances of a quiet moment on a shared machine.
    double chain = 1e30;
    RunnerRun all{1e30, 0, {}}, one{1e30, 0, {}};
    for (int run = 0; run < options_.repeats; ++run) {
      chain = std::min(chain, bench::time_convolution_chain(network, precision_named(precision), width, height, 1));
      const RunnerRun first = run_runner(one_frame, work_.path() / "out", folder, model.name, precision);
      if (first.seconds < one.seconds) one = first;
      const RunnerRun every = run_runner(frames, work_.path() / "out", folder, model.name, precision);
      if (every.seconds < all.seconds) all = every;
    }
    const int further = options_.frames - 1;
    Row row;
    row.label = model.name + " " + std::to_string(width) + "x" + std::to_string(height) + " " + precision;
    row.chain = chain;
    row.runner = (all.seconds - one.seconds) / further;
    row.startup = one.seconds - row.runner;
    row.per_frame = per_frame_difference(all.totals, one.totals, further);
    row.load = load_average();
    return row;
  }

  // Core-seconds per frame: stages summed over threads; idle is what they leave of cores x time.
  void print_split() const {
    if (rows_.empty()) return;
    const double cores = usable_cores();
    std::printf(
        "\nWhere each further frame's time goes, in core-seconds (%.0f cores x the runner's seconds); margins are "
        "the part of convolutions and passes spent on tiles' margins:\n",
        cores);
    std::printf("%-32s %8s %8s %8s %8s %8s %8s %8s %8s %8s\n", "model, size, precision", "cores x s", "decode",
                "encode", "conv", "passes", "shuffle", "margins", "idle", "net wall");
    for (const Row& row : rows_) {
      const TimeTotals& t = row.per_frame;
      double busy = 0;
      for (double seconds : t.seconds) busy += seconds;
      std::printf("%-32s %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f\n", row.label.c_str(),
                  cores * row.runner, t.at(Stage::decode), t.at(Stage::encode), t.at(Stage::convolution),
                  t.at(Stage::activation), t.at(Stage::shuffle), t.margins, cores * row.runner - busy, t.network_wall);
    }
    std::fflush(stdout);
  }

  void bench_full_hd() {
    auto folder = testing::find_model_folder("realesr-general-x4v3");
    if (!folder) return;
    const fs::path full_hd = frames_of(1920, 1080, 1);
    std::printf("\n1920x1080 frame, realesr-general-x4v3:\n");
    for (const std::string& precision : options_.precisions) {
      if (!runs(precision, *folder, kModels[0])) continue;
      const RunnerRun result = run_runner(full_hd, work_.path() / "out", *folder, "realesr-general-x4v3", precision);
      std::printf("  %-5s %.2f s, peak memory %.0f MiB  (load average %s)\n", precision.c_str(), result.seconds,
                  static_cast<double>(result.peak_memory_kib) / 1024.0, load_average().c_str());
      std::fflush(stdout);
    }
  }

  void bench_vulkan() {
    if (options_.vulkan.empty() || !fs::exists(options_.vulkan) || rows_.empty()) return;
    const Model& model = kModels[0];
    auto folder = testing::find_model_folder(model.file);
    if (!folder) return;
    std::printf("\nVulkan runner (%s) on one 640x480 frame of %s:\n", options_.vulkan.c_str(), model.name.c_str());
    fs::remove_all(work_.path() / "out");
    fs::create_directories(work_.path() / "out");
    const auto result = run_program({options_.vulkan.string(), "-i", frames_of(640, 480, 1).string(), "-o",
                                     (work_.path() / "out").string(), "-s", "4", "-m", folder->string(), "-n",
                                     model.name, "-f", "jpg"});
    std::printf("  %.2f s%s\n", result.seconds, result.exit_code == 0 ? "" : "  [Vulkan runner failed]");
  }

  fs::path frames_of(int width, int height, int count) {
    const fs::path folder =
        work_.path() / (std::to_string(width) + "x" + std::to_string(height) + "-" + std::to_string(count));
    if (!fs::exists(folder)) make_frames(folder, width, height, count, options_.clip);
    return folder;
  }

  const Options& options_;
  testing::TemporaryFolder work_;
  std::vector<Row> rows_;
};

const char* kUsage =
    "usage: kestrova-upscaler-bench [--frames N] [--repeats N] [--models general,animevideov3,x4plus]\n"
    "                               [--precisions fp32,bf16,int8] [--no-full-hd] [--vulkan PATH | --no-vulkan]\n"
    "                               [--clip VIDEO]\n";

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const bool has_value = i + 1 < argc;
    if (argument == "--frames" && has_value)
      options.frames = std::max(2, std::atoi(argv[++i]));  // one to start with, at least one more
    else if (argument == "--repeats" && has_value)
      options.repeats = std::max(1, std::atoi(argv[++i]));
    else if (argument == "--models" && has_value)
      options.models = split_list(argv[++i]);
    else if (argument == "--precisions" && has_value)
      options.precisions = split_list(argv[++i]);
    else if (argument == "--no-full-hd")
      options.full_hd = false;
    else if (argument == "--vulkan" && has_value)
      options.vulkan = argv[++i];
    else if (argument == "--no-vulkan")
      options.vulkan.clear();
    else if (argument == "--clip" && has_value)
      options.clip = argv[++i];
    else {
      std::fputs(kUsage, argument == "--help" ? stdout : stderr);
      return argument == "--help" ? 0 : 2;
    }
  }
  try {
    return Bench(options).run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kestrova-upscaler-bench: %s\n", error.what());
    return 1;
  }
}
