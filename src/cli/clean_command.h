#pragma once

namespace kestrova::cli {

// `kestrova clean`: removes every kept render that no running render uses (the finished segments
// of interrupted renders, in the user's cache folder) and what stopped runs left in the temporary
// folder, and says how much that freed. Status 0.
int run_clean();

}  // namespace kestrova::cli
