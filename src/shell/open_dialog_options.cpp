/*
 * Turns the JSON arguments of the open dialog into OpenDialogOptions, or into the first error met.
 * The plain values go through app::ArgumentReader; the filter list is nested, so read_filters()
 * walks it here and read_filter() checks each entry. One malformed entry fails the whole request.
 */
#include "shell/open_dialog_options.h"

#include "app/command_arguments.h"

namespace kestrova::shell {
namespace {

core::Error invalid_filters() {
  return core::make_error(std::string("Invalid argument `filters` of command `") + kOpenDialogFacility +
                          "`: expected a list of {name: string, extensions: string[]}");
}

core::Result<FileFilter> read_filter(const core::Json& entry) {
  if (!entry.is_object()) return invalid_filters();
  auto name = entry.find("name");
  auto extensions = entry.find("extensions");
  // The comparisons with end() come first in each pair, since a missing key's iterator must not be
  // dereferenced.
  if (name == entry.end() || !name->is_string() || extensions == entry.end() || !extensions->is_array()) {
    return invalid_filters();
  }
  FileFilter filter{name->get<std::string>(), {}};
  for (const auto& extension : *extensions) {
    if (!extension.is_string()) return invalid_filters();
    std::string text = extension.get<std::string>();
    // One leading dot goes: ".mp4" becomes "mp4" and ".tar.gz" becomes "tar.gz". An entry of "" or
    // "." leaves nothing and is skipped, so a filter can end up with no extensions.
    if (text.starts_with('.')) text.erase(0, 1);
    if (!text.empty()) filter.extensions.push_back(std::move(text));
  }
  return filter;
}

core::Result<std::vector<FileFilter>> read_filters(const core::Json& arguments) {
  std::vector<FileFilter> filters;
  if (!arguments.is_object()) return filters;
  auto found = arguments.find("filters");
  // A missing key and an explicit null both mean no filters; any other value that is not a list is
  // an error.
  if (found == arguments.end() || found->is_null()) return filters;
  if (!found->is_array()) return invalid_filters();
  for (const auto& entry : *found) {
    auto filter = read_filter(entry);
    if (!filter) return core::make_error(filter.error());
    filters.push_back(std::move(filter).value());
  }
  return filters;
}

}  // namespace

core::Result<OpenDialogOptions> read_open_dialog_options(const core::Json& arguments) {
  app::ArgumentReader reader(kOpenDialogFacility, arguments);
  auto directory = reader.boolean("directory");
  // Each result is checked before the next key is read, so with several bad keys the error names
  // the earliest in this order.
  if (!directory) return core::make_error(directory.error());
  auto multiple = reader.boolean("multiple");
  if (!multiple) return core::make_error(multiple.error());
  auto title = reader.optional_text("title");
  if (!title) return core::make_error(title.error());
  auto filters = read_filters(arguments);
  if (!filters) return core::make_error(filters.error());
  return OpenDialogOptions{directory.value(), multiple.value(), title.value(), std::move(filters).value()};
}

}  // namespace kestrova::shell
