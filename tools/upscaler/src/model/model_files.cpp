/*
 * Turns a model name and scale into file paths, tests that both files open, and finds the folder
 * they are in.
 */
#include "model/model_files.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace kestrova::upscaler {

ModelFiles locate_model(const std::filesystem::path& folder, const std::string& name, int scale) {
  std::string file_name = name;
  if (name.starts_with("realesr-animevideov3")) file_name += "-x" + std::to_string(scale);
  return ModelFiles{file_name, folder / (file_name + ".param"), folder / (file_name + ".bin")};
}

Status check_model_files(const ModelFiles& files) {
  for (const auto& path : {files.param, files.bin}) {
    // Opening the file catches missing read permission as well as absence.
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
      return make_error("model \"" + files.name + "\" not found: " + path.string() + ": " + std::strerror(errno));
  }
  return ok_status();
}

std::filesystem::path resolve_model_folder(const std::filesystem::path& folder, const std::filesystem::path& program) {
  std::error_code error;
  // The error_code overload keeps a failed lookup from throwing. A program started by bare name
  // has no parent path to try.
  if (folder.is_absolute() || std::filesystem::is_directory(folder, error) || !program.has_parent_path()) return folder;
  const auto beside_program = program.parent_path() / folder;
  // If neither folder exists, the one given is returned, so later errors show the user's own path.
  return std::filesystem::is_directory(beside_program, error) ? beside_program : folder;
}

}  // namespace kestrova::upscaler
