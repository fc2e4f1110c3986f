/*
 * Turns an encoded file into a finished piece that a later run can rely on. ResumablePieces::keep
 * has settle_piece sync, count and rename the file, then records the piece in the state and saves
 * it. Each step returns its error before the next begins, so the state doesn't list a piece that
 * failed to settle.
 */
#include "render/piece_sink.h"

#include "media/error_tail.h"
#include "media/media_lengths.h"
#include "platform/file_system.h"

namespace kestrova::render {

using core::make_error;

std::string segment_text(std::uint32_t index) { return "segment " + std::to_string(index + 1); }

FinishedPiece finished_piece_of(const Segment& segment) {
  return {segment.index, segment.first, segment.count, segment.outputs, segment.last};
}

// Compares the pictures measured in the file with the expected count. For index 2, a short file
// reads "segment 3 holds 118 of 120 frames".
core::Status check_piece_frames(const fs::path& piece, std::uint32_t index, std::uint32_t outputs,
                                const RenderProfile& profile) {
  auto lengths = media::measure_media(piece);
  if (!lengths)
    return make_error(media::with_reason(profile.encode_failed, segment_text(index) + ": " + lengths.error()));
  if (lengths.value().pictures != outputs) {
    return make_error(media::with_reason(profile.encode_failed, segment_text(index) + " holds " +
                                                                    std::to_string(lengths.value().pictures) + " of " +
                                                                    std::to_string(outputs) + " frames"));
  }
  return core::ok_status();
}

// The order matters: the data is synced and counted before the rename, so a short or unreadable
// file never gets the final name.
core::Status settle_piece(const fs::path& written, const fs::path& final_path, const Segment& segment,
                          const RenderProfile& profile) {
  if (auto synced = platform::sync_file(written); !synced) {
    return make_error(media::with_reason(profile.encode_failed, synced.error()));
  }
  if (auto counted = check_piece_frames(written, segment.index, segment.outputs, profile); !counted) return counted;
  if (auto renamed = platform::rename_durably(written, final_path); !renamed) {
    return make_error(media::with_reason(profile.encode_failed, renamed.error()));
  }
  return core::ok_status();
}

fs::path ResumablePieces::piece_file(const Segment& segment) const {
  // The suffix is added to the final path, so the rename stays within one folder.
  return store_.piece_path(segment.index).string() + ".part";
}

// A piece counts once it is on the disk for good, holds every frame of its segment, has its final
// name, and the state says so.
core::Status ResumablePieces::keep(const Segment& segment) {
  if (auto settled = settle_piece(piece_file(segment), store_.piece_path(segment.index), segment, profile_); !settled) {
    return settled;
  }
  // state_ is the caller's object, which has() and first_segment() also read, so the piece counts
  // in memory at once, even if the save below fails.
  state_.add(finished_piece_of(segment));
  auto saved = store_.save(state_);
  if (!saved) return make_error(media::with_reason(profile_.encode_failed, saved.error()));
  return core::ok_status();
}

}  // namespace kestrova::render
