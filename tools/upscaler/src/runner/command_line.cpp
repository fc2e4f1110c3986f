/*
 * Turns the argument list into a filled UpscalerOptions or an error message, and holds the usage
 * text. The loop in parse_command_line handles the flags and long options itself and passes
 * two-character options to apply with the argument that follows. Small parsers check a value
 * before it is stored, and the first error ends the parse with no options returned. Conditions
 * that span several options are checked after the loop, so the order on the command line does not
 * matter to them.
 */
#include "runner/command_line.h"

#include <charconv>

namespace kestrova::upscaler {
namespace {

// Accepts a decimal integer only if it fills the whole text: "4x", " 4", "+4", an empty text and a
// number too large for int are all errors. A minus sign does parse, so callers check the range
// themselves. `option` serves only the error message.
Result<int> parse_count(const std::string& text, const std::string& option) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size())
    return make_error("invalid value \"" + text + "\" for " + option);
  return value;
}

// For "2:4:1" the colons are at 1 and 3, so the pieces are "2", "4" and "1". A third colon stays
// in the last piece, where parse_count rejects it.
Result<ThreadCounts> parse_threads(const std::string& text) {
  const auto first = text.find(':');
  const auto second = first == std::string::npos ? std::string::npos : text.find(':', first + 1);
  if (second == std::string::npos) return make_error("-j needs load:proc:save, for example 2:2:2");
  auto load = parse_count(text.substr(0, first), "-j");
  auto process = parse_count(text.substr(first + 1, second - first - 1), "-j");
  auto save = parse_count(text.substr(second + 1), "-j");
  // The error test must come before value(), which is there only when the parse succeeded. The
  // leftmost bad count is the one reported.
  for (const auto* count : {&load, &process, &save}) {
    if (!*count) return make_error(count->error());
    if (count->value() < 1) return make_error("-j needs thread counts of at least 1");
  }
  // Filled by position, so this order must match the fields of ThreadCounts.
  return ThreadCounts{load.value(), process.value(), save.value()};
}

// Matches lower case only; "JPG" is an error.
Result<ImageFormat> parse_format(const std::string& text) {
  if (text == "jpg" || text == "jpeg") return ImageFormat::jpg;
  if (text == "png") return ImageFormat::png;
  return make_error("unsupported output format \"" + text + "\" (use jpg or png)");
}

// Stores one option's value. A repeated option overwrites the earlier one, so the last wins.
Status apply(UpscalerOptions& options, char option, const std::string& value) {
  switch (option) {
    case 'i':
      options.input = value;
      return ok_status();
    case 'o':
      options.output = value;
      return ok_status();
    case 'm':
      options.model_folder = value;
      return ok_status();
    case 'n':
      options.model_name = value;
      return ok_status();
    // The value has already been consumed by the caller and is dropped unread, so any text passes.
    case 'g':
      return ok_status();
    case 's': {
      auto scale = parse_count(value, "-s");
      if (!scale) return make_error(scale.error());
      if (scale.value() < 2 || scale.value() > 4) return make_error("-s must be 2, 3 or 4");
      options.scale = scale.value();
      return ok_status();
    }
    case 't': {
      // Only the part before the first comma counts: "200,100" gives 200. Without a comma, find
      // returns npos and substr keeps the whole text.
      auto tile = parse_count(value.substr(0, value.find(',')), "-t");
      if (!tile) return make_error(tile.error());
      // Negative sizes fail here too, being nonzero and below 32.
      if (tile.value() != 0 && tile.value() < 32) return make_error("-t must be 0 (automatic) or at least 32");
      options.tile_size = tile.value();
      return ok_status();
    }
    case 'j': {
      auto threads = parse_threads(value);
      if (!threads) return make_error(threads.error());
      options.threads = threads.value();
      return ok_status();
    }
    case 'f': {
      auto format = parse_format(value);
      if (!format) return make_error(format.error());
      options.format = format.value();
      return ok_status();
    }
    case 'p': {
      auto precision = parse_precision_choice(value);
      if (!precision) return make_error(precision.error());
      options.precision = precision.value();
      return ok_status();
    }
    default:
      return make_error(std::string("unknown option -") + option);
  }
}

}  // namespace

Result<UpscalerOptions> parse_command_line(const std::vector<std::string>& arguments) {
  UpscalerOptions options;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Returns at once, so later arguments are not looked at and -i and -o are not demanded. An
    // error in an earlier argument still comes first.
    if (argument == "-h") {
      options.help = true;
      return options;
    }
    if (argument == "-v") {
      options.verbose = true;
      continue;
    }
    if (argument == "--calibrate") {
      options.calibrate = true;
      continue;
    }
    if (argument == "--clipped-share") {
      if (i + 1 >= arguments.size()) return make_error("option --clipped-share needs a value");
      const std::string& text = arguments[++i];
      char* end = nullptr;
      const double share = std::strtod(text.c_str(), &end);
      // Written as a negated range so that "nan", which strtod accepts, fails as well; trailing
      // characters such as "0.01x" are caught by *end.
      if (text.empty() || *end != '\0' || !(share > 0 && share < 0.5))
        return make_error("--clipped-share must be a share above 0 and below 0.5, not \"" + text + "\"");
      options.clipped_share = share;
      continue;
    }
    // Tested before the general case, which would otherwise ask for a value.
    if (argument == "-x") return make_error("-x (TTA mode) is not supported");
    // Values must be separate arguments: "-s4" is refused here, "-s 4" passes.
    if (argument.size() != 2 || argument[0] != '-') return make_error("unexpected argument \"" + argument + "\"");
    if (i + 1 >= arguments.size()) return make_error("option " + argument + " needs a value");
    // The next argument is taken as the value whatever it looks like, so "-i -v" reads from a path
    // named "-v".
    auto applied = apply(options, argument[1], arguments[++i]);
    if (!applied) return make_error(applied.error());
  }
  if (!options.calibrate && options.clipped_share != kDefaultClippedShare)
    return make_error("--clipped-share goes with --calibrate");
  if (options.calibrate && options.input.empty())
    return make_error("--calibrate needs -i with the pictures to calibrate with");
  if (!options.calibrate && (options.input.empty() || options.output.empty()))
    return make_error("both -i and -o are required");
  return options;
}

// The defaults quoted here are typed by hand; keep them in step with UpscalerOptions, ThreadCounts
// and kDefaultClippedShare.
std::string usage_text() {
  return "Usage: kestrova-upscaler -i input -o output [options]...\n"
         "\n"
         "  -h                   show this help\n"
         "  -i input-path        input picture (jpg/png) or folder\n"
         "  -o output-path       output picture or folder (one picture per input, under its name)\n"
         "  -s scale             upscale ratio (2, 3 or 4 for realesr-animevideov3, 4 for the others; default 4)\n"
         "  -t tile-size         tile size (>=32, 0 = chosen from memory; default 0)\n"
         "  -m model-path        folder of the model files (default models)\n"
         "  -n model-name        model name (default realesr-animevideov3; also realesr-general-x4v3,\n"
         "                       realesrgan-x4plus, realesrgan-x4plus-anime)\n"
         "  -g gpu-id            accepted and ignored: this runner uses the processor\n"
         "  -j load:proc:save    threads for loading, processing and saving (default 1:2:2)\n"
         "  -f format            output format jpg or png (default: the output file's extension, else png)\n"
         "  -p precision         auto, fp32, bf16 or int8 (default auto: int8 where the processor has VNNI and\n"
         "                       the model an int8 calibration, else bf16 where the processor runs it natively)\n"
         "  -v                   verbose output\n"
         "  --calibrate          compute the model's int8 calibration from the pictures of -i (a picture or a\n"
         "                       folder) and write it beside the model as <model>.int8.json\n"
         "  --clipped-share F    with --calibrate: the share of each activation's values left beyond its\n"
         "                       range, which the runner carries to the next layer (default 0.001)\n";
}

}  // namespace kestrova::upscaler
