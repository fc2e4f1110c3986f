#pragma once
// Splits a stream of JPEG pictures written one after another (ffmpeg's image pipe) into the
// pictures themselves, by following the format's markers: segment lengths up to the scan, then
// the entropy-coded data up to the next marker that is neither a stuffed 0xFF nor a restart.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::media {

class JpegStreamSplitter {
 public:
  // Appends `bytes` and returns every picture they complete, in order.
  std::vector<std::string> feed(std::string_view bytes);

  // True once the stream held something that is not a JPEG picture; nothing more is returned.
  bool malformed() const { return malformed_; }
  // Bytes of a picture that has not ended yet.
  bool has_partial_picture() const { return !pending_.empty(); }

 private:
  enum class Step { Continue, NeedMore, Picture, Malformed };
  Step advance();
  Step read_marker();
  Step scan_entropy_data();

  std::string pending_;
  std::size_t cursor_ = 0;  // where reading goes on in pending_
  bool in_scan_ = false;    // inside entropy-coded data
  bool malformed_ = false;
};

}  // namespace kestrova::media
