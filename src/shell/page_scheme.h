#pragma once
// The application's own URI scheme, "kestrova", whose origin "kestrova://app" is the page's
// origin. It serves the embedded page files under their paths, decompressed, with the content type
// their extension implies; unknown paths answer 404.

#include <webkit/webkit.h>

namespace kestrova::shell {

inline constexpr const char* kPageScheme = "kestrova";
inline constexpr const char* kPageOrigin = "kestrova://app";
inline constexpr const char* kPageEntry = "kestrova://app/index.html";

// Registers the scheme on `context`. Call before the first page load.
void register_page_scheme(WebKitWebContext* context);

}  // namespace kestrova::shell
