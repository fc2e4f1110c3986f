// kestrova-upscaler: Real-ESRGAN super-resolution on the processor, with the command line and
// progress output of realesrgan-ncnn-vulkan. See tools/upscaler/README.md.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "batch_job.h"
#include "command_line.h"
#include "model_files.h"
#include "network_loader.h"
#include "progress_lines.h"

namespace {

using namespace kestrova::upscaler;

constexpr int kFailure = 1;
constexpr int kUsageError = 2;

// Hands the status back so that callers can report and leave in one return statement.
int fail(const std::string& text, int status = kFailure) {
  print_message("kestrova-upscaler: " + text);
  return status;
}

// Every stage returns early on failure, so the pictures are planned only once the model is loaded
// and its scale and precision are settled.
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
  // Done before loading so that a file that cannot be opened is reported with its path, not as an
  // unusable model.
  if (auto found = check_model_files(model); !found) return fail(found.error());
  auto network = load_network(model.param, model.bin);
  if (!network) return fail("model \"" + model.name + "\" cannot be used: " + network.error());
  // For most model names the requested scale plays no part in choosing the files, so a x4 model
  // asked for at scale 2 loads fine and is turned down here.
  if (network.value().scale != o.scale)
    return fail("model \"" + model.name + "\" upscales " + std::to_string(network.value().scale) + "x, not " +
                std::to_string(o.scale) + "x");

  // Needs the loaded network, yet a refusal counts as a usage error (status 2), like a bad command
  // line.
  auto precision = resolve_precision(o.precision, network.value());
  if (!precision) return fail(precision.error(), kUsageError);

  auto plan = plan_job(o);
  if (!plan) return fail(plan.error());
  JobSettings settings;
  settings.scale = o.scale;
  settings.threads = o.threads;
  settings.tile_size = o.tile_size;
  settings.precision = precision.value();
  settings.verbose = o.verbose;
  if (o.verbose) print_message("model " + model.param.string() + ", " + std::to_string(plan.value().items.size()) + " pictures");
  // The result counts failed pictures; a single one is enough to make the whole run exit with
  // status 1.
  const int failures = run_job(network.value(), plan.value(), settings);
  if (failures > 0) return fail(std::to_string(failures) + " of " + std::to_string(plan.value().items.size()) + " pictures failed");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away must not kill us halfway through writing a picture.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return run(arguments, argc > 0 ? argv[0] : "");
}
