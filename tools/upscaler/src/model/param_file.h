#pragma once
// The text half of a model: the layer list of an ncnn ".param" file.
//
//   7767517                                  magic number
//   <layer count> <blob count>
//   <type> <name> <bottom count> <top count> <bottoms...> <tops...> <id>=<value>...
//
// A value is an integer, or a real when it contains ".", "e" or "E". An id of -23300 - k holds an
// array for parameter k, written "<count>,<v1>,<v2>,...".

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "model/result.h"

namespace kestrova::upscaler {

struct ParamValue {
  std::vector<double> numbers;  // one number for a scalar
  bool is_array = false;
};

class ParamDictionary {
 public:
  void set(int id, ParamValue value) { values_[id] = std::move(value); }
  bool has(int id) const { return values_.contains(id); }
  int get_int(int id, int fallback) const;
  float get_float(int id, float fallback) const;
  std::vector<float> get_floats(int id) const;  // empty when absent
  std::vector<int> ids() const;

 private:
  std::map<int, ParamValue> values_;
};

struct LayerDeclaration {
  std::string type;
  std::string name;
  std::vector<std::string> bottoms;
  std::vector<std::string> tops;
  ParamDictionary params;
};

struct ParamFile {
  std::vector<LayerDeclaration> layers;
};

Result<ParamFile> parse_param_text(std::string_view text);
Result<ParamFile> read_param_file(const std::filesystem::path& path);

}  // namespace kestrova::upscaler
