/*
 * Turns the argument list into an InterpolatorOptions, or into the message for the first problem
 * met. parse_command_line walks the arguments from left to right, deals with the flags that take
 * no value itself, and hands each other option letter with its value to apply, which converts the
 * text and stores it. The options are checked against each other only after the walk, so -o may
 * come before or after -i. The text helpers report bad input through Result, and their callers
 * pass the message on.
 */
#include "interpolator_command_line.h"

#include <charconv>

namespace kestrova::interpolator {
namespace {

// The whole text must be one number: from_chars stops at the first character it cannot use, so for
// "12x" the end falls short of the text's end and the value is refused. A leading blank or plus
// sign and a number too large for int are refused as well.
Result<int> parse_integer(const std::string& text, const std::string& option) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty())
    return make_error("invalid value \"" + text + "\" for " + option);
  return value;
}

// from_chars also accepts words such as "nan" and "inf" here, so a caller that needs a range has
// to check it.
Result<float> parse_real(const std::string& text, const std::string& option) {
  float value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty())
    return make_error("invalid value \"" + text + "\" for " + option);
  return value;
}

// load:proc:save, where proc may list one count per device ("2,2"): their sum is the network's
// threads.
Result<ThreadCounts> parse_threads(const std::string& text) {
  const auto first = text.find(':');
  // A third colon is not searched for: "1:2:3:4" leaves "3:4" as the save part, which
  // parse_integer refuses.
  const auto second = first == std::string::npos ? std::string::npos : text.find(':', first + 1);
  if (second == std::string::npos) return make_error("-j needs load:proc:save, for example 2:2:2");
  auto load = parse_integer(text.substr(0, first), "-j");
  auto save = parse_integer(text.substr(second + 1), "-j");
  if (!load) return make_error(load.error());
  if (!save) return make_error(save.error());
  int process = 0;
  std::string devices = text.substr(first + 1, second - first - 1);
  // For "2,2" this adds 2 and 2 to 4. The test is <= so that an empty list, or the empty item
  // after a trailing comma, still reaches parse_integer and is refused instead of being passed
  // over.
  for (size_t start = 0; start <= devices.size();) {
    // Without a further comma find gives npos, which is cut back to the size; start then moves
    // past the end and the loop stops.
    const auto comma = std::min(devices.find(',', start), devices.size());
    auto count = parse_integer(devices.substr(start, comma - start), "-j");
    if (!count) return make_error(count.error());
    if (count.value() < 1) return make_error("-j needs thread counts of at least 1");
    process += count.value();
    start = comma + 1;
  }
  if (load.value() < 1 || save.value() < 1) return make_error("-j needs thread counts of at least 1");
  return ThreadCounts{load.value(), process, save.value()};
}

Result<PrecisionChoice> parse_precision(const std::string& text) {
  if (text == "auto") return PrecisionChoice::automatic;
  if (text == "fp32") return PrecisionChoice::fp32;
  if (text == "bf16") return PrecisionChoice::bf16;
  return make_error("unknown precision \"" + text + "\" (use auto, fp32 or bf16)");
}

Status apply(InterpolatorOptions& options, char option, const std::string& value) {
  switch (option) {
    case 'i':
      options.input = value;
      return ok_status();
    case '0':
      options.first_picture = value;
      return ok_status();
    case '1':
      options.second_picture = value;
      return ok_status();
    case 'o':
      options.output = value;
      return ok_status();
    case 'm':
      options.model_folder = value;
      return ok_status();
    case 'f':
      options.pattern = value;
      return ok_status();
    case 'g':
      // The value has been consumed by the caller and is dropped without being checked as a
      // number.
      return ok_status();
    case 'n': {
      auto count = parse_integer(value, "-n");
      if (!count) return make_error(count.error());
      // 0 is let through and means the same as leaving the option out.
      if (count.value() < 0) return make_error("-n must not be negative");
      options.frame_count = count.value();
      return ok_status();
    }
    case 's': {
      auto timestep = parse_real(value, "-s");
      if (!timestep) return make_error(timestep.error());
      // Written as a negated range so that "nan", which fails every comparison, is refused too.
      // The ends 0 and 1 are outside.
      if (!(timestep.value() > 0.0f && timestep.value() < 1.0f)) return make_error("-s must lie between 0 and 1");
      options.timestep = timestep.value();
      return ok_status();
    }
    case 'j': {
      auto threads = parse_threads(value);
      if (!threads) return make_error(threads.error());
      options.threads = threads.value();
      return ok_status();
    }
    case 'p': {
      auto precision = parse_precision(value);
      if (!precision) return make_error(precision.error());
      options.precision = precision.value();
      return ok_status();
    }
    default:
      return make_error(std::string("unknown option -") + option);
  }
}

}  // namespace

Result<InterpolatorOptions> parse_command_line(const std::vector<std::string>& arguments) {
  InterpolatorOptions options;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "-h") {
      // Help skips the checks below, so the other fields may still be empty; the caller has to
      // look at help first. A mistake earlier in the list is reported before help is reached.
      options.help = true;
      return options;
    }
    if (argument == "-v") {
      options.verbose = true;
      continue;
    }
    if (argument == "-x" || argument == "-z") return make_error(argument + " (TTA mode) is not supported");
    if (argument == "-u") return make_error("-u (UHD mode) is not supported");
    if (argument.size() != 2 || argument[0] != '-') return make_error("unexpected argument \"" + argument + "\"");
    if (i + 1 >= arguments.size()) return make_error("option " + argument + " needs a value");
    // The next argument is taken as the value whatever it looks like: "-n -1" gets to apply and is
    // refused there for being negative.
    auto applied = apply(options, argument[1], arguments[++i]);
    if (!applied) return make_error(applied.error());
  }
  // One picture is enough to count as a pair, so that a lone -0 gets the message about its partner
  // and not the one about -i.
  const bool pair = !options.first_picture.empty() || !options.second_picture.empty();
  if (options.output.empty()) return make_error("-o is required");
  if (pair && !options.input.empty()) return make_error("give either -i or -0 and -1, not both");
  if (pair && (options.first_picture.empty() || options.second_picture.empty()))
    return make_error("-0 and -1 go together");
  if (!pair && options.input.empty()) return make_error("-i (or -0 and -1) is required");
  return options;
}

std::string usage_text() {
  // The defaults named in this text are written by hand and have to follow the initial values in
  // InterpolatorOptions and ThreadCounts.
  return "Usage: kestrova-interpolator -i input-folder -o output-folder [options]...\n"
         "       kestrova-interpolator -0 picture0 -1 picture1 -o output-picture [options]...\n"
         "\n"
         "  -h                   show this help\n"
         "  -v                   verbose output\n"
         "  -i input-path        folder of input frames (jpg/png), used in name order\n"
         "  -0 input0-path       first picture of a pair\n"
         "  -1 input1-path       second picture of a pair\n"
         "  -o output-path       output folder (made when missing), or output picture for a pair\n"
         "  -n num-frame         target frame count (default: twice the input frames)\n"
         "  -s time-step         time step for a pair (between 0 and 1, default 0.5)\n"
         "  -m model-path        RIFE v4 model folder with flownet.param and flownet.bin (default rife-v2.3)\n"
         "  -g gpu-id            accepted and ignored: this runner uses the processor\n"
         "  -j load:proc:save    threads for loading, processing and saving (default 1:2:2)\n"
         "  -f pattern-format    output file name pattern (%08d.jpg, %08d.png, or jpg/png; default %08d.png)\n"
         "  -p precision         auto, fp32 or bf16 (default auto: bf16 where the processor runs it natively)\n";
}

}  // namespace kestrova::interpolator
