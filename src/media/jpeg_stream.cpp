#include "media/jpeg_stream.h"

#include <cstdint>

namespace kestrova::media {
namespace {

constexpr unsigned char kMarker = 0xFF;
constexpr unsigned char kStartOfImage = 0xD8;
constexpr unsigned char kEndOfImage = 0xD9;
constexpr unsigned char kStartOfScan = 0xDA;

unsigned char byte_at(const std::string& bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }

// Markers that stand alone, without a length: restarts and TEM.
bool is_standalone(unsigned char marker) { return (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01; }

}  // namespace

std::vector<std::string> JpegStreamSplitter::feed(std::string_view bytes) {
  std::vector<std::string> pictures;
  if (malformed_) return pictures;
  pending_.append(bytes);
  for (;;) {
    Step step = advance();
    if (step == Step::NeedMore) break;
    if (step == Step::Malformed) {
      malformed_ = true;
      pending_.clear();
      break;
    }
    pictures.push_back(pending_.substr(0, cursor_));
    pending_.erase(0, cursor_);
    cursor_ = 0;
  }
  return pictures;
}

JpegStreamSplitter::Step JpegStreamSplitter::advance() {
  if (cursor_ == 0) {
    if (pending_.size() < 2) return Step::NeedMore;
    if (byte_at(pending_, 0) != kMarker || byte_at(pending_, 1) != kStartOfImage) return Step::Malformed;
    cursor_ = 2;
  }
  for (;;) {
    Step step = in_scan_ ? scan_entropy_data() : read_marker();
    if (step != Step::Continue) return step;
  }
}

// At a marker: the end of the picture, a standalone marker, or a segment to step over (the scan
// header leads into the entropy-coded data).
JpegStreamSplitter::Step JpegStreamSplitter::read_marker() {
  if (cursor_ + 2 > pending_.size()) return Step::NeedMore;
  if (byte_at(pending_, cursor_) != kMarker) return Step::Malformed;
  unsigned char marker = byte_at(pending_, cursor_ + 1);
  if (marker == kMarker) {  // fill byte
    ++cursor_;
    return Step::Continue;
  }
  if (marker == kEndOfImage) {
    cursor_ += 2;
    return Step::Picture;
  }
  if (marker == kStartOfImage) return Step::Malformed;
  if (is_standalone(marker)) {
    cursor_ += 2;
    return Step::Continue;
  }
  if (cursor_ + 4 > pending_.size()) return Step::NeedMore;
  std::size_t length = (std::size_t{byte_at(pending_, cursor_ + 2)} << 8) | byte_at(pending_, cursor_ + 3);
  if (length < 2) return Step::Malformed;
  if (cursor_ + 2 + length > pending_.size()) return Step::NeedMore;
  cursor_ += 2 + length;
  in_scan_ = marker == kStartOfScan;
  return Step::Continue;
}

// Entropy-coded data runs until a 0xFF that is followed by neither 0x00 (a stuffed byte) nor a
// restart marker.
JpegStreamSplitter::Step JpegStreamSplitter::scan_entropy_data() {
  while (cursor_ < pending_.size()) {
    std::size_t found = pending_.find(static_cast<char>(kMarker), cursor_);
    if (found == std::string::npos || found + 1 >= pending_.size()) {
      cursor_ = found == std::string::npos ? pending_.size() : found;
      return Step::NeedMore;
    }
    unsigned char next = byte_at(pending_, found + 1);
    if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
      cursor_ = found + 2;
      continue;
    }
    cursor_ = found;
    in_scan_ = false;
    return Step::Continue;
  }
  return Step::NeedMore;
}

}  // namespace kestrova::media
