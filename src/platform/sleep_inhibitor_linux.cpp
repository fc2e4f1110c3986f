/*
 * Asks logind over the system bus for a descriptor that holds off sleep and idle suspend, and
 * keeps it in the Hold. take() opens a private connection, makes one call and closes the
 * connection again, since the hold depends on the descriptor alone. Failing to reach the bus or to
 * get a descriptor gives none.
 */
#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include "platform/sleep_inhibitor.h"
#include "platform/unique_fd.h"

namespace kestrova::platform {

// logind keeps its inhibitor for as long as the file descriptor it hands out stays open.
struct SleepInhibitor::Hold {
  UniqueFd lock;
};

namespace {

constexpr int kCallTimeoutMs = 2000;

// Gives an invalid descriptor when the call fails; the error's text is dropped.
UniqueFd inhibit_through_logind(GDBusConnection* bus, const std::string& why) {
  GUnixFDList* descriptors = nullptr;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
      g_variant_new("(ssss)", "sleep:idle", "Kestrova", why.c_str(), "block"), G_VARIANT_TYPE("(h)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &descriptors, nullptr, &error);
  if (error) g_error_free(error);
  UniqueFd lock;
  if (reply && descriptors) {
    gint32 index = -1;
    // The reply carries an index into the descriptor list, not a descriptor.
    g_variant_get(reply, "(h)", &index);
    // The list hands out a duplicate that the caller owns, so it stays open when the list is
    // released below.
    lock.reset(g_unix_fd_list_get(descriptors, index, nullptr));
  }
  if (reply) g_variant_unref(reply);
  if (descriptors) g_object_unref(descriptors);
  return lock;
}

}  // namespace

std::optional<SleepInhibitor> SleepInhibitor::take(const std::string& why) {
  GError* error = nullptr;
  // A connection of our own, so that nothing else's use of the shared one is disturbed.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (!address) {
    g_error_free(error);
    return std::nullopt;
  }
  // The message bus flag makes GIO register with the bus, which must happen before other calls are
  // accepted.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (!bus) {
    g_error_free(error);
    return std::nullopt;
  }
  UniqueFd lock = inhibit_through_logind(bus, why);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  if (!lock.valid()) return std::nullopt;
  return SleepInhibitor(std::make_unique<Hold>(Hold{std::move(lock)}));
}

// These members are defined here because the unique_ptr can delete a Hold only where its type is
// complete.
SleepInhibitor::SleepInhibitor(std::unique_ptr<Hold> hold) : hold_(std::move(hold)) {}
SleepInhibitor::SleepInhibitor(SleepInhibitor&&) noexcept = default;
SleepInhibitor& SleepInhibitor::operator=(SleepInhibitor&&) noexcept = default;
SleepInhibitor::~SleepInhibitor() = default;

}  // namespace kestrova::platform
