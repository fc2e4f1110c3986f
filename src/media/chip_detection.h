#pragma once
// The processor name shown to the user.

#include <optional>
#include <string>

namespace kestrova::media {

// Never fails: falls back to the platform's label when the system reports nothing.
std::string detect_hardware_chip();

// The chip name for a raw brand text (none when the system could not report one).
std::string chip_name_from_brand(const std::optional<std::string>& brand_text);

}  // namespace kestrova::media
