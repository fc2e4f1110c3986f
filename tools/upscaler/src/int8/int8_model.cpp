/*
 * Builds a model's int8 form from its files, its network and its calibration. Loading goes through
 * a fixed chain of steps, and the first that fails ends it with a message of its own.
 * int8_readiness then reduces the result to whether int8 can run, whether it may be chosen
 * automatically, and the reason if not.
 */
#include "int8/int8_model.h"

#include <system_error>

namespace kestrova::upscaler {

Result<Int8Model> load_int8_model(const ModelFiles& files, const Network& network) {
  return load_int8_model(files, network, calibration_path(files));
}

Result<Int8Model> load_int8_model(const ModelFiles& files, const Network& network, const std::filesystem::path& path) {
  const std::string model = "model \"" + files.name + "\"";
  std::error_code error;
  // With the error_code form a failing lookup does not throw; it counts as not found.
  if (!std::filesystem::exists(path, error))
    return make_error(model + " has no int8 calibration (" + path.string() +
                      " not found; make one with kestrova-upscaler --calibrate)");
  auto calibration = read_calibration_file(path);
  if (!calibration) return make_error("int8 calibration of " + model + " cannot be read: " + calibration.error());
  auto checksums = model_checksums(files);
  if (!checksums) return make_error(checksums.error());
  // Compared before quantizing because retrained weights can keep the same layer names and sizes,
  // which a check of the layers' shapes would not notice.
  if (calibration.value().checksums != checksums.value())
    return make_error("int8 calibration " + path.string() + " was made for other files than " + model +
                      " (checksum mismatch); make a new one with kestrova-upscaler --calibrate");
  auto compact = find_compact_structure(network);
  if (!compact) return make_error(model + " cannot run in int8: " + compact.error());
  auto quantized = quantize_network(compact.value(), calibration.value());
  if (!quantized)
    return make_error("int8 calibration " + path.string() + " does not fit " + model + ": " + quantized.error());
  return Int8Model{std::move(calibration).value(), std::move(quantized).value()};
}

// A failed load passes its error on as the reason; a calibration barred from automatic use still
// counts as able to run.
Int8Readiness int8_readiness(const Result<Int8Model>& model) {
  if (!model) return {false, false, model.error()};
  const Int8Calibration& calibration = model.value().calibration;
  if (!calibration.automatic)
    return {true, false,
            "its calibration is not used automatically" + (calibration.note.empty() ? "" : ": " + calibration.note)};
  return {true, true, ""};
}

}  // namespace kestrova::upscaler
