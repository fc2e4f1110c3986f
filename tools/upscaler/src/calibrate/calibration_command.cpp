/*
 * Turns a picture file or a folder of pictures into a calibration file for one model. The
 * network's structure is checked first and the model's files are checksummed, then the pictures
 * are loaded into memory together and handed to calibrate_int8. A failing step returns its error
 * at once, and writing comes last, so a failed calibration leads to no write.
 */
#include "calibrate/calibration_command.h"

#include <algorithm>

#include "calibrate/calibrator.h"
#include "int8/calibration_file.h"
#include "runner/image_file.h"

namespace kestrova::upscaler {
namespace fs = std::filesystem;
namespace {

Result<std::vector<NamedPicture>> read_pictures(const fs::path& location) {
  std::error_code error;
  std::vector<fs::path> paths;
  if (fs::is_directory(location, error)) {
    for (fs::directory_iterator entry(location, error), end; !error && entry != end; entry.increment(error)) {
      if (entry->is_regular_file(error)) paths.push_back(entry->path());
    }
    if (error) return make_error("cannot list \"" + location.string() + "\": " + error.message());
    // Directory order is unspecified. Sorting fixes the order of the recorded names and the
    // picture index that calibration uses to vary its sampling.
    std::sort(paths.begin(), paths.end());
  } else {
    paths.push_back(location);
  }
  std::vector<NamedPicture> pictures;
  for (const fs::path& path : paths) {
    auto image = load_image(path);
    // One file that does not load, such as a text file left in the folder, fails the whole call.
    if (!image) return make_error("cannot read picture \"" + path.string() + "\": " + image.error());
    pictures.push_back({path.filename().string(), std::move(image).value()});
  }
  if (pictures.empty()) return make_error("no pictures in \"" + location.string() + "\"");
  return pictures;
}

}  // namespace

Result<fs::path> calibrate_model(const ModelFiles& files, const Network& network, const fs::path& pictures,
                                 const std::function<void(const std::string&)>& report, double clipped_share) {
  auto compact = find_compact_structure(network);
  if (!compact) return make_error("model \"" + files.name + "\" cannot run in int8: " + compact.error());
  auto checksums = model_checksums(files);
  if (!checksums) return make_error(checksums.error());
  auto images = read_pictures(pictures);
  if (!images) return make_error(images.error());
  auto calibration = calibrate_int8(compact.value(), images.value(), report, clipped_share);
  if (!calibration) return make_error(calibration.error());
  // calibrate_int8 knows only the network, so the model's name and checksums are filled in here
  // before writing.
  calibration.value().model = files.name;
  calibration.value().checksums = checksums.value();
  const fs::path path = calibration_path(files);
  if (auto written = write_calibration_file(path, calibration.value()); !written) return make_error(written.error());
  return path;
}

}  // namespace kestrova::upscaler
