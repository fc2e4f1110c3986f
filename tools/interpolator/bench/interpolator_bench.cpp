// kestrova-interpolator-bench: how fast the CPU interpolator is, beside the vendor's runner in its
// CPU mode, in one run on the same machine.
//
//   kestrova-interpolator-bench [--frames N] [--repeats N] [--no-vendor] [--no-render] [--profile]
//
// - network: seconds per interpolated 640x480 and 1280x720 frame of the bare network (fp32 and
//   bf16, in this process, pictures already decoded) and its effective multiply-adds per second;
//   --profile adds where the time goes, by layer kind;
// - runner: seconds per interpolated frame of this runner and of the vendor's (-g -1), end to end
//   as the pipelines run them (-j 2:2:2, JPEG in and out, twice the frames): the time each further
//   frame adds (a run over N + 2 frames less a run over 2, divided by N), best of --repeats;
// - render: the whole fps60 render of the demonstration clip (`kestrova render --preset fps60`)
//   with the tool directory's rife-ncnn-vulkan being this runner, then the vendor's in CPU mode.
//
// Frames come from the demonstration clip, enlarged where needed. The load average is printed
// beside every figure. Prints figures; asserts nothing.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "elementwise_kernels.h"
#include "flow_network_loader.h"
#include "frame_interpolator.h"
#include "int8_estimate.h"
#include "interpolator_paths.h"
#include "layout_kernels.h"
#include "network_cost.h"
#include "openmp_waiting.h"
#include "parallel_rows.h"
#include "reference_layers.h"
#include "resize_kernel.h"
#include "run_program.h"
#include "test_paths.h"
#include "warp_kernel.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrova::interpolator;
using kestrova::upscaler::testing::run_program;
using kestrova::upscaler::testing::TemporaryFolder;

// The network, runner and render sections run unless switched off, while kernels, int8 and the
// profile must be asked for. The command line keeps frames and repeats at 1 or more, which the
// divisions by them rely on.
struct Options {
  int frames = 8;
  int repeats = 2;
  bool vendor = true;
  bool network = true;
  bool runners = true;
  bool render = true;
  bool profile = false;
  bool kernels = false;
  bool int8 = false;
};

struct Size {
  int width, height;
  // Used both in the printed figures and in the names of the input folders.
  std::string text() const { return std::to_string(width) + "x" + std::to_string(height); }
};

std::string load_average() {
  double load[3] = {0, 0, 0};
  // Fewer than three samples, or a failure, gives a question mark instead of stopping the
  // measurement.
  if (getloadavg(load, 3) != 3) return "?";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
  return text;
}

// Processor seconds used so far by this process (all its threads) or by its finished children.
double processor_seconds(int who) {
  // The counters only grow, so callers take the difference of two readings. Children are counted
  // once they have ended and been waited for, so a reading belongs after the run it measures.
  rusage usage{};
  getrusage(who, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The steady clock is not moved by changes to the system time.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `count` consecutive frames of the demonstration clip at `size`, as JPEG the way the pipelines
// extract them.
void make_frames(const fs::path& folder, Size size, int count) {
  // Starts from an empty folder, so frames of an earlier, longer set cannot mix with the new ones.
  fs::remove_all(folder);
  fs::create_directories(folder);
  // Frames are counted from 0, so the selection starts with the 41st frame of the clip. The comma
  // inside gte is escaped because a bare comma would end the filter.
  auto made = run_program(
      {"ffmpeg", "-loglevel", "error", "-y", "-i", testing::demonstration_clip().string(), "-vf",
       "select=gte(n\\,40),scale=" + std::to_string(size.width) + ":" + std::to_string(size.height) + ":flags=bicubic",
       "-frames:v", std::to_string(count), "-c:v", "mjpeg", "-q:v", "1", (folder / "frame_%06d.jpg").string()});
  if (made.exit_code != 0) throw std::runtime_error("ffmpeg: " + made.err);
}

// --- The bare network ------------------------------------------------------------------------

void bench_network(const Network& network, Size size, ElementType type, const Options& options, const fs::path& work) {
  make_frames(work / "pair", size, 2);
  const Image first = load_image(work / "pair" / "frame_000001.jpg").value();
  const Image second = load_image(work / "pair" / "frame_000002.jpg").value();
  auto interpolator = FrameInterpolator::create(network, type);
  if (!interpolator) throw std::runtime_error(interpolator.error());
  FrameInterpolator& runner = *interpolator.value();
  // The pair is prepared once, outside the timing, so the figures cover interpolation without
  // decoding or preparing pictures.
  const PreparedPair pair = runner.prepare(first, second).value();
  (void)runner.interpolate(pair, 0.5f);  // primitives made, memory touched

  std::map<std::string, double> by_kind, by_layer;
  // Installed after the warm-up call, so the cost of making primitives does not enter the profile.
  // The times add up over all repeats and frames, and layout changes are kept apart from the layer
  // they serve.
  if (options.profile)
    runner.session().time_steps([&](const std::string& kind, const std::string& name, NetworkSession::StepTime t) {
      by_kind[kind] += t.processor;
      by_layer[kind == "layout change" ? name + " (layout)" : name] += t.processor;
    });
  double best = 1e30, best_processor = 1e30;
  // Wall and processor time keep their own minimum, so the two printed figures may come from
  // different rounds.
  for (int r = 0; r < options.repeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    const double processor = processor_seconds(RUSAGE_SELF);
    // The moments are spread evenly and stay strictly between 0 and 1: 8 frames give 1/9 to 8/9.
    for (int i = 0; i < options.frames; ++i)
      (void)runner.interpolate(pair, static_cast<float>(i + 1) / static_cast<float>(options.frames + 1));
    best = std::min(best, seconds_since(start) / options.frames);
    best_processor = std::min(best_processor, (processor_seconds(RUSAGE_SELF) - processor) / options.frames);
  }
  // Multiply-adds are counted on the padded size, since that is what the network works on.
  const Shape padded = FrameInterpolator::padded_shape(3, size.height, size.width);
  const double macs =
      convolution_multiply_adds(network, {{network.blob_named("in0"), padded},
                                          {network.blob_named("in1"), padded},
                                          {network.blob_named("in2"), {1, padded.height, padded.width}}});
  // The rate uses the best wall time: 50 GMAC in 0.1 s would print as 500 GMAC/s.
  std::printf("network %-9s %-4s %7.4f s/frame  %6.0f GMAC/s (%.1f GMAC)  %.4f processor s/frame  load %s\n",
              size.text().c_str(), type == ElementType::bf16 ? "bf16" : "fp32", best, macs / best / 1e9, macs / 1e9,
              best_processor, load_average().c_str());
  if (options.profile) {
    double total = 0;
    // The shares are relative to the time the hook reported, so they add up to 100 % whatever the
    // wall time was.
    for (const auto& [kind, s] : by_kind) total += s;
    for (const auto& [kind, s] : by_kind)
      std::printf("    %-14s %5.1f %%  %7.4f processor s/frame\n", kind.c_str(), 100 * s / total,
                  s / (options.frames * options.repeats));
    // Setting this environment variable, with any value, adds times per layer and the convolution
    // implementations to the profile. The sums are divided by frames times repeats, 16 with the
    // defaults.
    if (std::getenv("KESTROVA_BENCH_LAYERS")) {
      for (const auto& [name, s] : by_layer)
        std::printf("      %-20s %7.2f processor ms\n", name.c_str(), 1000 * s / (options.frames * options.repeats));
      for (const auto& line : runner.session().convolution_implementations(
               {{network.blob_named("in0"), padded},
                {network.blob_named("in1"), padded},
                {network.blob_named("in2"), {1, padded.height, padded.width}}}))
        std::printf("      %s\n", line.c_str());
    }
  }
}

// --- The kernels alone ------------------------------------------------------------------------

// Best wall time of `work` over a few runs, in milliseconds.
template <typename Work>
double best_milliseconds(int runs, const Work& work) {
  // No run is set aside as a warm-up; taking the minimum keeps a slow first run out of the result
  // unless it is the only one.
  double best = 1e30;
  for (int r = 0; r < runs; ++r) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, seconds_since(start) * 1000);
  }
  return best;
}

// Milliseconds times 1e6 are nanoseconds: 0.9216 ms for the 3 * 480 * 640 = 921600 values of a
// picture is 1 ns per value.
void print_kernel(const char* name, double milliseconds, double elements) {
  std::printf("kernel  %-34s %7.3f ms  %5.2f ns/value  load %s\n", name, milliseconds, milliseconds * 1e6 / elements,
              load_average().c_str());
}

// The kernels on the sizes a 640x480 frame gives them, each alone.
void bench_kernels(const Options& options) {
  using testing::random_planes;
  using testing::to_blob;
  // Declared before the blobs made with it, so it is destroyed after them.
  BufferPool pool;
  const int runs = 5 * options.repeats;
  const Shape picture{3, 480, 640};
  const Blob image = to_blob(random_planes(picture, 1, 0, 1), pool);
  const Blob flow = to_blob(random_planes({2, 480, 640}, 2, -8, 8), pool);
  Blob warped = make_planar(pool, picture);
  print_kernel("warp, 3 channels",
               best_milliseconds(
                   runs,
                   [&] {
                     warp({image.planes.data(), flow.planes[0], flow.planes[1], warped.planes.data(), 3, 480, 640});
                   }),
               3.0 * 480 * 640);

  // Measures one resize. The buffers and the PlaneResize are made before the clock starts, so the
  // time covers the row bands alone, shared out over channels and output rows.
  const auto resize = [&](const char* name, Shape in, int out_height, int out_width) {
    const Blob source = to_blob(random_planes(in, 3), pool);
    Blob out = make_planar(pool, {in.channels, out_height, out_width});
    const PlaneResize plane(ResizeMode::bilinear, in.height, in.width, out_height, out_width, false);
    print_kernel(name,
                 best_milliseconds(runs,
                                   [&] {
                                     for_each_band(in.channels, out_height, out.shape.element_count(),
                                                   [&](int c, int first, int end) {
                                                     plane.run(source.planes[c], out.planes[c], first, end);
                                                   });
                                   }),
                 static_cast<double>(in.channels) * out_height * out_width);
  };
  // The input sizes follow from the factor: 60x80 times 8 is 480x640, and in the last case 480x640
  // divided by 4 is 120x160.
  resize("resize x8, 6 channels to 640x480", {6, 60, 80}, 480, 640);
  resize("resize x2, 6 channels to 640x480", {6, 240, 320}, 480, 640);
  resize("resize /4, 8 channels from 640x480", {8, 480, 640}, 120, 160);

  // These twelve planes are the input of the packing runs and also supply the operands of the
  // addition and the sigmoid below.
  const Blob twelve = to_blob(random_planes({12, 480, 640}, 4), pool);
  for (ElementType type : {ElementType::bf16, ElementType::f32}) {
    Blob packed = make_channels_last(pool, twelve.shape, type);
    print_kernel(type == ElementType::bf16 ? "pack 12 channels to bf16" : "pack 12 channels to f32",
                 best_milliseconds(runs, [&] { pack_channels_last(twelve, packed); }), 12.0 * 480 * 640);
  }

  // A shuffle by 2 turns four channels into one of twice the height and width, so 24 channels at
  // 240x320 become 6 at 480x640.
  const Blob deconvolved = to_blob(random_planes({24, 240, 320}, 5), pool, Layout::channels_last);
  Blob shuffled = make_planar(pool, {6, 480, 640});
  print_kernel("pixel shuffle 24 channels to 6",
               best_milliseconds(runs,
                                 [&] {
                                   pixel_shuffle({2, true}, deconvolved, shuffled);
                                 }),
               6.0 * 480 * 640);

  Blob sum = make_planar(pool, {4, 480, 640});
  // These lists hold pointers into the twelve planes, channels 0 to 3 and 4 to 7, without copying,
  // so that blob has to stay alive while they are used.
  const std::vector<const float*> first(twelve.planes.begin(), twelve.planes.begin() + 4);
  const std::vector<const float*> second(twelve.planes.begin() + 4, twelve.planes.begin() + 8);
  print_kernel(
      "add, 4 channels",
      best_milliseconds(runs, [&] { binary_operation(BinaryOperation::add, first, second, sum.planes, 480 * 640); }),
      4.0 * 480 * 640);
  print_kernel("sigmoid, 4 channels", best_milliseconds(runs, [&] { sigmoid(first, sum.planes, 480 * 640); }),
               4.0 * 480 * 640);
}

// --- The runners as the pipelines run them ---------------------------------------------------

struct Runner {
  std::string name;
  std::vector<std::string> command;  // program and its own extra arguments
};

// Runs one runner over a folder of frames and returns its wall time in seconds. The output folder
// is emptied first, so every run writes new files, and a non-zero exit code throws instead of
// giving a time.
double run_once(const Runner& runner, const fs::path& in, const fs::path& out, int inputs, const fs::path& model) {
  fs::remove_all(out);
  fs::create_directories(out);
  std::vector<std::string> command = runner.command;
  // Asks for twice as many frames as there are inputs, which doubles the frame rate.
  command.insert(command.end(), {"-i", in.string(), "-o", out.string(), "-n", std::to_string(2 * inputs), "-m",
                                 model.string(), "-f", "%08d.jpg", "-j", "2:2:2"});
  auto result = run_program(command);
  if (result.exit_code != 0) throw std::runtime_error(runner.name + ": " + result.err);
  return result.seconds;
}

// The huge starting values make the first measurement replace them.
struct Timing {
  double wall = 1e30;       // seconds
  double processor = 1e30;  // processor seconds, all threads
};

// Seconds each further interpolated frame adds (wall and processor), and the wall time of the
// two-frame run.
std::pair<Timing, double> bench_runner(const Runner& runner, Size size, const Options& options, const fs::path& work,
                                       const fs::path& model) {
  // The folders carry the size in their names, so the second runner finds the frames made for the
  // first and both read the same input. The larger set is made last, so its presence means both
  // are there.
  const fs::path few = work / ("few-" + size.text()), many = work / ("many-" + size.text());
  if (!fs::exists(many)) {
    make_frames(few, size, 2);
    make_frames(many, size, options.frames + 2);
  }
  Timing short_run, long_run;
  const auto measure = [&](const fs::path& in, int inputs, Timing& best) {
    // The counter covers all earlier children too, so the reading before the run is subtracted
    // from the one after it.
    const double processor = processor_seconds(RUSAGE_CHILDREN);
    const double wall = run_once(runner, in, work / "out", inputs, model);
    best.wall = std::min(best.wall, wall);
    best.processor = std::min(best.processor, processor_seconds(RUSAGE_CHILDREN) - processor);
  };
  // Short and long runs take turns, so a change in the machine's load is less likely to fall on
  // one kind alone.
  for (int r = 0; r < options.repeats; ++r) {
    measure(few, 2, short_run);
    // With 8 frames, 2 inputs give 4 outputs with 1 moment between frames, and 10 inputs give 20
    // with 9. The difference of 8 moments is the divisor, while startup and model loading, present
    // in both runs, cancel out. Reading and writing the additional pictures stays in the figure.
    measure(many, options.frames + 2, long_run);
  }
  // Twice the frames from n inputs: n - 1 moments between pairs, the rest copies.
  return {Timing{(long_run.wall - short_run.wall) / options.frames,
                 (long_run.processor - short_run.processor) / options.frames},
          short_run.wall};
}

// --- Whole renders ---------------------------------------------------------------------------

#ifdef KESTROVA_EXECUTABLE
double bench_render(const std::string& name, const std::string& launcher, const fs::path& model, const fs::path& work) {
  // Each render gets a fresh tree of its own, with a tool folder and an output folder, so nothing
  // is left over from an earlier one.
  const fs::path world = work / ("render-" + name);
  fs::remove_all(world);
  fs::create_directories(world / "binaries" / "models");
  fs::create_directories(world / "output");
  // The model is linked, not copied, into the models folder beside the launcher script.
  fs::create_directory_symlink(model, world / "binaries" / "models" / "rife-v4.6");
  {
    // The enclosing block closes the stream before the render starts; until then the script may be
    // incomplete on disk, and Linux refuses to execute a file that is open for writing.
    std::ofstream script(world / "binaries" / "rife-ncnn-vulkan");
    // The launcher goes in as shell text, so options in it such as -g -1 become separate
    // arguments, while the quoted "$@" passes the caller's arguments on unchanged. With exec the
    // runner takes the shell's place.
    script << "#!/bin/sh\nexec " << launcher << " \"$@\"\n";
  }
  // A newly written file is not executable, so the owner's permissions are set here.
  fs::permissions(world / "binaries" / "rife-ncnn-vulkan", fs::perms::owner_all);
  // Read before the render because the render itself raises the load; the line printed at the end
  // shows both values.
  const std::string load = load_average();
  const double processor = processor_seconds(RUSAGE_CHILDREN);
  auto result = run_program({KESTROVA_EXECUTABLE, "render", testing::demonstration_clip().string(), "--preset", "fps60",
                             "--no-resume", "--output", (world / "output").string() + "/"},
                            world);
  if (result.exit_code != 0) throw std::runtime_error("kestrova render: " + result.err + result.out);
  std::printf("render  fps60 demo clip  %-7s %7.1f s wall  %7.1f processor s  load before %s, after %s\n", name.c_str(),
              result.seconds, processor_seconds(RUSAGE_CHILDREN) - processor, load.c_str(), load_average().c_str());
  return result.seconds;
}
#endif

// Loads the network once and then runs the chosen sections one after another, not in parallel, so
// they do not compete for the processor. They share one temporary folder, which is dropped at the
// end.
int run(const Options& options) {
  const auto model = testing::model_folder();
  if (!model) throw std::runtime_error("model files rife-v4.6 not found: run scripts/setup-tools.sh");
  const auto vendor = testing::vendor_runner();
  auto network = load_network(*model / "flownet.param", *model / "flownet.bin");
  if (!network) throw std::runtime_error(network.error());
  TemporaryFolder work;
  const std::vector<Size> sizes{{640, 480}, {1280, 720}};

  if (options.kernels) {
    std::printf("== kernels (a 640x480 frame's sizes, best of %d runs)\n", 5 * options.repeats);
    bench_kernels(options);
  }
  if (options.int8) {
    // This section compares against the vendor's frames, so it needs that runner even when
    // --no-vendor is given.
    if (!vendor) throw std::runtime_error("the int8 estimate needs the vendor's runner: run scripts/setup-tools.sh");
    std::printf("== int8 estimate\n");
    estimate_int8(network.value(), *model, *vendor, work.path(), options.repeats);
  }
  if (options.network) {
    std::printf("== network (in this process, %d frames, best of %d)\n", options.frames, options.repeats);
    for (Size size : sizes) {
      for (ElementType type : {ElementType::f32, ElementType::bf16}) {
        // Without bf16 convolutions on this machine, only the fp32 figures are printed.
        if (type == ElementType::bf16 && !bf16_convolution_available()) continue;
        bench_network(network.value(), size, type, options, work.path());
      }
    }
  }

  if (options.runners) {
    std::printf("== runners end to end (-j 2:2:2, JPEG, time each further frame adds, best of %d)\n", options.repeats);
    std::vector<Runner> runners{{"ours", {testing::runner_path().string()}}};
    // The vendor's runner takes part if it was found and not switched off; otherwise this runner
    // is measured alone.
    if (options.vendor && vendor) runners.push_back({"vendor", {vendor->string(), "-g", "-1"}});
    for (Size size : sizes) {
      std::map<std::string, double> per_frame;
      for (const Runner& runner : runners) {
        // The second value is the wall time of the whole two-frame run, including startup and one
        // interpolation.
        const auto [timing, start] = bench_runner(runner, size, options, work.path(), *model);
        per_frame[runner.name] = timing.wall;
        std::printf("runner  %-9s %-6s %7.4f s/frame  %.4f processor s/frame  (2-frame run %.2f s)  load %s\n",
                    size.text().c_str(), runner.name.c_str(), timing.wall, timing.processor, start,
                    load_average().c_str());
      }
      // The ratio needs both figures. Above 1, this runner is the faster one: 0.6 s against 0.3 s
      // prints 2.00x.
      if (per_frame.contains("vendor"))
        std::printf("runner  %-9s vendor / ours: %.2fx\n", size.text().c_str(),
                    per_frame["vendor"] / per_frame["ours"]);
    }
  }

#ifdef KESTROVA_EXECUTABLE
  // Built only when KESTROVA_EXECUTABLE is defined, since the render starts that program.
  if (options.render) {
    std::printf("== whole render of the demonstration clip\n");
    const double ours = bench_render("ours", testing::runner_path().string(), *model, work.path());
    if (options.vendor && vendor) {
      // The options are part of the launcher text and are split by the shell in the script.
      const double theirs = bench_render("vendor", vendor->string() + " -g -1", *model, work.path());
      std::printf("render  vendor / ours: %.2fx\n", theirs / ours);
    }
  }
#endif
  return 0;
}

}  // namespace

// Exits with 0 after all chosen sections, 1 when one of them throws, and 2 for arguments it does
// not accept.
int main(int argc, char** argv) {
  if (argc > 0) start_again_with_sleeping_threads(argv);  // as the runner does
  std::setvbuf(stdout, nullptr, _IOLBF, 0);               // each figure as soon as it is measured
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // A trailing --frames or --repeats without a value fails this test and ends at the usage text.
    // Text that is not a number reads as 0 and is raised to 1.
    if (argument == "--frames" && i + 1 < argc) {
      options.frames = std::max(1, std::atoi(argv[++i]));
    } else if (argument == "--repeats" && i + 1 < argc) {
      options.repeats = std::max(1, std::atoi(argv[++i]));
    } else if (argument == "--no-vendor") {
      options.vendor = false;
    } else if (argument == "--no-network") {
      options.network = false;
    } else if (argument == "--no-runners") {
      options.runners = false;
    } else if (argument == "--no-render") {
      options.render = false;
    } else if (argument == "--profile") {
      options.profile = true;
    } else if (argument == "--kernels") {
      options.kernels = true;
    } else if (argument == "--int8") {
      options.int8 = true;
    } else {
      std::fprintf(stderr,
                   "usage: kestrova-interpolator-bench [--frames N] [--repeats N] [--no-vendor] [--no-network] "
                   "[--no-runners] [--no-render] "
                   "[--profile] [--kernels] [--int8]\n");
      return 2;
    }
  }
  // Sections report failures by throwing, so the first failure ends the run; figures printed
  // before it remain.
  try {
    return run(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kestrova-interpolator-bench: %s\n", error.what());
    return 1;
  }
}
