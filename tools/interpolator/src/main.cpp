// kestrova-interpolator: RIFE v4 frame interpolation on the processor, with the command line and
// output of rife-ncnn-vulkan. See tools/interpolator/README.md.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <string>
#include <vector>

#include "flow_network_loader.h"
#include "frame_interpolator.h"
#include "interpolation_job.h"
#include "interpolator_command_line.h"
#include "openmp_waiting.h"
#include "precision_choice.h"

namespace {

using namespace kestrova::interpolator;

constexpr int kFailure = 1;
constexpr int kUsageError = 2;

int fail(const std::string& text, int status = kFailure) {
  print_message("kestrova-interpolator: " + text);
  return status;
}

int run(const std::vector<std::string>& arguments, const std::string& program) {
  auto options = parse_command_line(arguments);
  if (!options) {
    print_message("kestrova-interpolator: " + options.error() + "\n\n" + usage_text());
    return kUsageError;
  }
  const InterpolatorOptions& o = options.value();
  if (o.help) {
    std::fputs(usage_text().c_str(), stdout);
    return 0;
  }
  auto precision = choose_precision(o.precision);
  if (!precision) return fail(precision.error(), kUsageError);

  const auto folder = resolve_model_folder(o.model_folder, program);
  const std::string model =
      folder.filename().empty() ? folder.parent_path().filename().string() : folder.filename().string();
  auto found = check_model_folder(folder);
  if (!found) return fail("model \"" + model + "\" not found: " + found.error());
  auto network = load_network(folder / "flownet.param", folder / "flownet.bin");
  if (!network) return fail("model \"" + model + "\" cannot be used: " + network.error());
  if (auto usable = FrameInterpolator::create(network.value(), precision.value().compute_type); !usable)
    return fail("model \"" + model + "\" cannot be used: " + usable.error());

  auto plan = plan_job(o);
  if (!plan) return fail(plan.error());
  if (o.verbose) {
    print_message("model " + folder.string() + ", " + std::to_string(plan.value().inputs.size()) + " frames in, " +
                  std::to_string(plan.value().outputs.size()) + " out");
    print_message(std::string("precision ") + precision.value().name + ": " + precision.value().reason);
  }
  const JobSettings settings{o.threads, precision.value().compute_type, o.verbose};
  const int failures = run_job(network.value(), plan.value(), settings);
  if (failures > 0)
    return fail(std::to_string(failures) + " of " + std::to_string(plan.value().outputs.size()) + " frames failed");
  return 0;
}

// Every frame allocates and frees the same large buffers (decoded pictures, encoded files); by
// default the C library hands such blocks back to the system on every free, and the next frame
// pays again for fresh, zeroed pages.
void keep_freed_memory_for_reuse() {
#ifdef __GLIBC__
  constexpr int kLarge = 1 << 30;
  mallopt(M_MMAP_THRESHOLD, kLarge);
  mallopt(M_TRIM_THRESHOLD, kLarge);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 0) start_again_with_sleeping_threads(argv);
  // A reader that goes away must not kill us halfway through writing a frame.
  std::signal(SIGPIPE, SIG_IGN);
  keep_freed_memory_for_reuse();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return run(arguments, argc > 0 ? argv[0] : "");
}
