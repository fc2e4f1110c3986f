// kestrova-upscaler: Real-ESRGAN super-resolution on the processor, with the command line and
// progress output of realesrgan-ncnn-vulkan. See tools/upscaler/README.md.
#include <csignal>
#include <cstdio>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <optional>
#include <string>
#include <vector>

#include "calibrate/calibration_command.h"
#include "int8/int8_model.h"
#include "model/model_files.h"
#include "model/network_loader.h"
#include "runner/batch_job.h"
#include "runner/command_line.h"
#include "runner/progress_lines.h"

namespace {

using namespace kestrova::upscaler;

constexpr int kFailure = 1;
constexpr int kUsageError = 2;

int fail(const std::string& text, int status = kFailure) {
  print_message("kestrova-upscaler: " + text);
  return status;
}

int calibrate(const UpscalerOptions& o, const ModelFiles& model, const Network& network) {
  auto written = calibrate_model(
      model, network, o.input,
      [&](const std::string& line) {
        if (o.verbose) print_message(line);
      },
      o.clipped_share);
  if (!written) return fail(written.error());
  print_message("kestrova-upscaler: wrote " + written.value().string());
  return 0;
}

int upscale(const UpscalerOptions& o, const ModelFiles& model, const Network& network) {
  std::optional<Result<Int8Model>> int8;
  if (o.precision == PrecisionChoice::int8 || o.precision == PrecisionChoice::automatic)
    int8.emplace(load_int8_model(model, network));
  const Int8Readiness readiness = int8 ? int8_readiness(*int8) : Int8Readiness{};
  if (o.precision == PrecisionChoice::int8 && !readiness.usable) return fail(readiness.problem);
  auto decision = resolve_precision(o.precision, network, readiness);
  if (!decision) return fail(decision.error(), kUsageError);

  auto plan = plan_job(o);
  if (!plan) return fail(plan.error());
  JobSettings settings;
  settings.scale = o.scale;
  settings.threads = o.threads;
  settings.tile_size = o.tile_size;
  settings.precision = decision.value().precision;
  if (settings.precision == Precision::int8) settings.quantized = &int8->value().network;
  settings.verbose = o.verbose;
  if (o.verbose) {
    print_message("model " + model.param.string() + ", " + std::to_string(plan.value().items.size()) + " pictures");
    print_message(std::string("precision ") + precision_name(settings.precision) + ": " + decision.value().reason);
  }
  const int failures = run_job(network, plan.value(), settings);
  if (failures > 0)
    return fail(std::to_string(failures) + " of " + std::to_string(plan.value().items.size()) + " pictures failed");
  return 0;
}

int run(const std::vector<std::string>& arguments, const std::string& program) {
  auto options = parse_command_line(arguments);
  if (!options) {
    print_message("kestrova-upscaler: " + options.error() + "\n\n" + usage_text());
    return kUsageError;
  }
  if (options.value().help) {
    std::fputs(usage_text().c_str(), stdout);
    return 0;
  }
  const UpscalerOptions& o = options.value();
  const ModelFiles model = locate_model(resolve_model_folder(o.model_folder, program), o.model_name, o.scale);
  if (auto found = check_model_files(model); !found) return fail(found.error());
  auto network = load_network(model.param, model.bin);
  if (!network) return fail("model \"" + model.name + "\" cannot be used: " + network.error());
  if (network.value().scale != o.scale)
    return fail("model \"" + model.name + "\" upscales " + std::to_string(network.value().scale) + "x, not " +
                std::to_string(o.scale) + "x");
  return o.calibrate ? calibrate(o, model, network.value()) : upscale(o, model, network.value());
}

// Every picture allocates and frees the same large buffers (decoded pictures, the enlarged result,
// encoded files). By default the C library hands such blocks back to the system on every free,
// and the next picture pays again for fresh, zeroed pages; keeping them in the heap saves about
// 5 % of the time. The peak memory stays what it was.
void keep_freed_memory_for_reuse() {
#ifdef __GLIBC__
  constexpr int kLarge = 1 << 30;
  mallopt(M_MMAP_THRESHOLD, kLarge);
  mallopt(M_TRIM_THRESHOLD, kLarge);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away must not kill us halfway through writing a picture.
  std::signal(SIGPIPE, SIG_IGN);
  keep_freed_memory_for_reuse();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return run(arguments, argc > 0 ? argv[0] : "");
}
