/*
 * Rebuilds the request's render job to derive the keys its segments are stored under, then removes
 * the store of each key that has a folder.
 */
#include "app/kept_work.h"

#include <filesystem>

#include "render/render_key.h"
#include "render/render_state.h"

namespace kestrova::app {

void discard_kept_work(const RenderRequest& request) {
  auto job = render::make_full_render_job(request.input_path, request.output, request.settings);
  if (!job) return;
  const std::filesystem::path renders = render::renders_folder();
  for (bool film : {false, true}) {
    auto key = render::local_render_key(job.value(), film);
    if (!key) return;
    std::error_code error;
    // A key without a folder is skipped before open() is tried on it.
    if (!std::filesystem::is_directory(renders / render::key_folder_name(*key), error)) continue;
    auto store = render::RenderStateStore::open(renders, *key);
    if (store) store.value().remove();
  }
}

}  // namespace kestrova::app
