#include "shell/main_thread.h"

#include <glib.h>

#include <mutex>
#include <unordered_set>

namespace kestrova::shell {
namespace {

struct Pending {
  std::function<void()> work;
  guint source_id = 0;
};

// Ids of posted items that have neither run nor been dropped.
std::mutex pending_mutex;
std::unordered_set<Pending*> pending_items;

gboolean run_pending(gpointer data) {
  auto* item = static_cast<Pending*>(data);
  item->work();
  return G_SOURCE_REMOVE;
}

void destroy_pending(gpointer data) {
  auto* item = static_cast<Pending*>(data);
  {
    std::lock_guard lock(pending_mutex);
    pending_items.erase(item);
  }
  delete item;
}

}  // namespace

void post_to_main(std::function<void()> work) {
  auto* item = new Pending{std::move(work)};
  std::lock_guard lock(pending_mutex);
  pending_items.insert(item);
  // Attached to the default context, which the GTK main loop runs.
  item->source_id = g_idle_add_full(G_PRIORITY_DEFAULT, run_pending, item, destroy_pending);
}

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

void run_on_main(std::function<void()> work) {
  if (on_main_thread()) {
    work();
  } else {
    post_to_main(std::move(work));
  }
}

void drop_pending_main_work() {
  std::unordered_set<guint> ids;
  {
    std::lock_guard lock(pending_mutex);
    for (auto* item : pending_items) ids.insert(item->source_id);
  }
  // g_source_remove runs destroy_pending, which takes the lock itself.
  for (guint id : ids) g_source_remove(id);
}

}  // namespace kestrova::shell
