/*
 * Hashes files with GLib's SHA-256, one block at a time, so that memory use does not grow with
 * file size. A model's checksums are its two file hashes, and the first failure ends the work.
 */
#include "model/model_checksum.h"

#include <glib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace kestrova::upscaler {
namespace {

struct ChecksumFree {
  void operator()(GChecksum* checksum) const { g_checksum_free(checksum); }
};

}  // namespace

Result<std::string> file_sha256(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) return make_error("cannot read " + path.string() + ": " + std::strerror(errno));
  std::unique_ptr<GChecksum, ChecksumFree> checksum(g_checksum_new(G_CHECKSUM_SHA256));
  std::vector<char> block(1 << 16);
  // The last read usually comes up short and ends the loop, but gcount() still counts its bytes:
  // 100000 bytes are hashed as 65536, then 34464.
  while (stream) {
    stream.read(block.data(), static_cast<std::streamsize>(block.size()));
    g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(block.data()), stream.gcount());
  }
  // Reaching the end sets failbit too, so only badbit marks a read error.
  if (stream.bad()) return make_error("cannot read " + path.string());
  return std::string(g_checksum_get_string(checksum.get()));
}

Result<ModelChecksums> model_checksums(const ModelFiles& files) {
  auto param = file_sha256(files.param);
  if (!param) return make_error(param.error());
  auto bin = file_sha256(files.bin);
  if (!bin) return make_error(bin.error());
  return ModelChecksums{param.value(), bin.value()};
}

}  // namespace kestrova::upscaler
