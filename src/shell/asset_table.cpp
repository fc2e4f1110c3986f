/*
 * Finds the page's files in the table built into the executable. Both lookups take "/" as
 * "/index.html" and share one binary search, which relies on the table being sorted by path; only
 * find_page_file goes on to unpack the data.
 */
#include "shell/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>

#include "shell/content_type.h"
#include "shell/embedded_assets.h"

namespace kestrova::shell {
namespace {

const EmbeddedAsset* find_entry(std::string_view path) {
  auto table = embedded_assets();
  auto found = std::lower_bound(table.begin(), table.end(), path,
                                [](const EmbeddedAsset& entry, std::string_view key) { return entry.path < key; });
  // lower_bound gives the first path not less than the wanted one, which may be another file or
  // the end of the table.
  if (found == table.end() || found->path != path) return nullptr;
  return &*found;
}

std::optional<std::string> decompress(const EmbeddedAsset& entry) {
  std::string out(entry.size, '\0');
  std::size_t out_size = out.size();
  auto status =
      BrotliDecoderDecompress(entry.compressed.size(), reinterpret_cast<const std::uint8_t*>(entry.compressed.data()),
                              &out_size, reinterpret_cast<std::uint8_t*>(out.data()));
  // The buffer has exactly the size recorded in the table, so a longer stream fails to unpack and
  // a shorter one is refused by the size check.
  if (status != BROTLI_DECODER_RESULT_SUCCESS || out_size != entry.size) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::size_t> page_file_size(std::string_view path) {
  const EmbeddedAsset* entry = find_entry(path == "/" ? "/index.html" : path);
  if (!entry) return std::nullopt;
  return entry->size;
}

std::optional<PageFile> find_page_file(std::string_view path) {
  // The path itself is rewritten because the content type is read from it too: "/" has no
  // extension.
  if (path == "/") path = "/index.html";
  const EmbeddedAsset* entry = find_entry(path);
  if (!entry) return std::nullopt;
  auto content = decompress(*entry);
  if (!content) return std::nullopt;
  return PageFile{std::move(*content), content_type_for(path)};
}

}  // namespace kestrova::shell
