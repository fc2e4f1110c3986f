#pragma once
// The page's files as compiled into the executable, each compressed with Brotli. The table itself
// is generated at build time (assets/embed_assets.cpp).

#include <cstddef>
#include <span>
#include <string_view>

namespace kestrova::shell {

struct EmbeddedAsset {
  std::string_view path;        // "/index.html", "/assets/index-abc.js"
  std::string_view compressed;  // Brotli stream
  std::size_t size;             // bytes after decompression
};

// Sorted by path.
std::span<const EmbeddedAsset> embedded_assets();

}  // namespace kestrova::shell
