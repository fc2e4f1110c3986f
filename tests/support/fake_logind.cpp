/*
 * Runs a private bus and answers Inhibit calls on it from a separate thread. The constructor
 * starts the daemon, reads its address, and waits until the service thread has connected, exported
 * its object and asked for its name; only then does it point the environment at the new bus. The
 * service thread adds to the recorded calls and pipe ends while the test's thread reads them, so
 * both go through one mutex.
 */
#include "support/fake_logind.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <thread>

namespace kestrova::test_support {

namespace {

// GDBus checks a call's arguments against this description before on_call runs, so the four
// strings and the returned handle have to match the formats used there.
constexpr const char* kInterface = R"(<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="h" direction="out"/>
    </method>
  </interface>
</node>)";

}  // namespace

struct FakeLogind::Service {
  pid_t daemon = -1;
  std::string address;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GDBusConnection* bus = nullptr;
  std::thread thread;
  mutable std::mutex mutex;
  std::vector<Call> calls;
  std::vector<int> lock_ends;  // read ends of the locks handed out

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                      GDBusMethodInvocation* invocation, gpointer self) {
    auto* service = static_cast<Service*>(self);
    const gchar *what, *who, *why, *mode;
    // `&s` borrows the strings from `parameters`; storing them in a Call makes the copies that
    // outlive this invocation.
    g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
    int ends[2];
    if (pipe(ends) != 0)
      return g_dbus_method_invocation_return_error(invocation, G_IO_ERROR, G_IO_ERROR_FAILED, "pipe");
    {
      std::lock_guard lock(service->mutex);
      service->calls.push_back({what, who, why, mode});
      service->lock_ends.push_back(ends[0]);
    }
    GUnixFDList* descriptors = g_unix_fd_list_new_from_array(&ends[1], 1);  // takes the write end
    // The `h` value is an index into the descriptor list, not a descriptor number: 0 means the
    // list's first entry.
    g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), descriptors);
    g_object_unref(descriptors);
  }

  // Starts the daemon and reads the address it prints.
  bool start_daemon() {
    int out[2];
    if (pipe(out) != 0) return false;
    daemon = fork();
    if (daemon == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      // --nofork keeps the daemon under the process id that fork returned, which the destructor
      // signals and waits for.
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1", nullptr);
      // Reached only when the program cannot be started. _exit leaves without running the exit
      // handlers copied from the test process.
      _exit(127);
    }
    // With the parent's write end closed, a child that exits without printing makes the read below
    // return 0 instead of blocking.
    close(out[1]);
    char buffer[512];
    ssize_t got = daemon > 0 ? read(out[0], buffer, sizeof buffer - 1) : -1;
    close(out[0]);
    if (got <= 0) return false;
    address.assign(buffer, static_cast<std::size_t>(got));
    while (!address.empty() && (address.back() == '\n' || address.back() == '\r')) address.pop_back();
    return true;
  }

  bool serve() {
    bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!bus) return false;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    static const GDBusInterfaceVTable vtable{&Service::on_call, nullptr, nullptr, {}};
    // The object is registered before the name is requested, so a client that finds the name also
    // finds the object.
    guint registered = g_dbus_connection_register_object(bus, "/org/freedesktop/login1", node->interfaces[0], &vtable,
                                                         this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    GVariant* owned =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", "org.freedesktop.login1", 4u),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (owned) g_variant_unref(owned);
    return registered != 0 && owned != nullptr;
  }

  ~Service() {
    if (loop) {
      // The quit runs as a source on the service's context, which its thread owns from the push
      // onwards. A direct g_main_loop_quit made before the loop starts would be lost, and the join
      // below would never return.
      g_main_context_invoke(
          context,
          +[](gpointer running) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(running));
            return G_SOURCE_REMOVE;
          },
          loop);
    }
    // The thread uses the connection, loop and context, so it has to end before they are released;
    // after it, `lock_ends` needs no lock either. The waitpid at the end keeps the stopped daemon
    // from staying behind as a zombie.
    if (thread.joinable()) thread.join();
    if (bus) g_object_unref(bus);
    if (loop) g_main_loop_unref(loop);
    if (context) g_main_context_unref(context);
    for (int end : lock_ends) close(end);
    if (daemon > 0) {
      kill(daemon, SIGTERM);
      waitpid(daemon, nullptr, 0);
    }
  }
};

FakeLogind::FakeLogind() : service_(std::make_unique<Service>()) {
  if (!service_->start_daemon()) return;
  service_->context = g_main_context_new();
  service_->loop = g_main_loop_new(service_->context, FALSE);
  // The service answers on a thread of its own, with its own main context.
  std::mutex ready_mutex;
  std::condition_variable ready;
  int state = 0;  // 0 starting, 1 serving, 2 failed
  service_->thread = std::thread([&, service = service_.get()] {
    // Calls on the exported object are delivered to the context that is the thread's default when
    // it is registered, so this comes before serve().
    g_main_context_push_thread_default(service->context);
    bool serving = service->serve();
    {
      std::lock_guard lock(ready_mutex);
      state = serving ? 1 : 2;
    }
    ready.notify_all();
    if (serving) g_main_loop_run(service->loop);
    g_main_context_pop_thread_default(service->context);
  });
  std::unique_lock lock(ready_mutex);
  ready.wait(lock, [&] { return state != 0; });
  running_ = state == 1;
  if (running_) bus_address_ = std::make_unique<EnvironmentScope>("DBUS_SYSTEM_BUS_ADDRESS", service_->address);
}

// The environment scope is declared after the service and so is destroyed first: the old bus
// address is back before the daemon stops.
FakeLogind::~FakeLogind() = default;

std::vector<FakeLogind::Call> FakeLogind::calls() const {
  std::lock_guard lock(service_->mutex);
  return service_->calls;
}

// Counts the pipes whose write end is still open, looking again every 20 ms until the count
// matches or ten seconds have passed. With two locks handed out and one released, poll gives 0 for
// one and 1 for the other, so the count is 1. The mutex is free during the sleep, so new calls can
// be recorded meanwhile.
int FakeLogind::held_locks(int expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    int held = 0;
    {
      std::lock_guard lock(service_->mutex);
      for (int end : service_->lock_ends) {
        pollfd looked{end, POLLIN, 0};
        // A released lock reads as the end of the stream (POLLHUP); a held one has nothing to read.
        if (poll(&looked, 1, 0) == 0) ++held;
      }
    }
    if (held == expected || std::chrono::steady_clock::now() >= deadline) return held;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace kestrova::test_support
