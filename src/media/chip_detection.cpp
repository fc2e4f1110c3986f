/*
 * Derives a displayable processor name from the platform's raw brand text, using the platform's
 * fallback label when the text is absent or blank.
 */
#include "media/chip_detection.h"

#include "core/utf8.h"
#include "platform/platform.h"

namespace kestrova::media {

std::string chip_name_from_brand(const std::optional<std::string>& brand_text) {
  if (!brand_text) return std::string(platform::fallback_chip_name());
  std::string decoded = core::decode_utf8_lossy(*brand_text);
  // Trimming requires valid UTF-8, so decoding comes first; the view points into `decoded`, hence
  // the copy on return.
  std::string_view trimmed = core::trim_unicode_whitespace(decoded);
  if (trimmed.empty()) return std::string(platform::fallback_chip_name());
  return std::string(trimmed);
}

std::string detect_hardware_chip() { return chip_name_from_brand(platform::processor_brand_text()); }

}  // namespace kestrova::media
