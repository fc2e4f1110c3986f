// Figures for progress events (not a test): a worker emits "render-progress" at 50 per second for
// ten seconds, then 20000 as fast as it can; the page's listener records how late each one
// arrives. Prints delivery lag, how many arrived, and resident memory before and after. Runs on a
// display (the window benchmark starts it under Xvfb).

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "app/command_arguments.h"
#include "app/command_dispatcher.h"
#include "core/cancel_flag.h"
#include "shell/bridge_script.h"
#include "shell/ipc_bridge.h"
#include "shell/main_thread.h"
#include "shell/page_events.h"
#include "shell/page_scheme.h"
#include "shell/web_view_factory.h"

namespace {

using namespace kestrova;
using namespace kestrova::shell;

// Reads the kernel's `VmRSS:` line. substr(6) drops the label, then stol skips the padding and
// stops before the unit, so `VmRSS:   5120 kB` gives 5120. The result is -1 when there is no such
// line.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

// Uses the system clock rather than a steady one because the page subtracts this value from
// Date.now(), which also counts milliseconds since the Unix epoch. Date.now() has no fractions, so
// a very quick delivery can show a lag slightly below zero.
double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// `sent` is what the listener measures the lag from, and `current_frame` lets the report name the
// last event that arrived.
core::Json progress(int index) {
  return {{"stage", "Upscaling frames..."},
          {"percent", index % 100},
          {"current_frame", index},
          {"total_frames", 100000},
          {"fps", 12.5},
          {"eta_seconds", 42},
          {"reused_frames", 0},
          {"sent", now_ms()}};
}

constexpr const char* kListener = R"JS(
window.__bench = { lags: [], count: 0 };
window.__KESTROVA_IPC__.listen("render-progress", (e) => {
  window.__bench.count++;
  window.__bench.lags.push(Date.now() - e.payload.sent);
  window.__bench.last = e.payload.current_frame;
});
"listening";
)JS";

// Sorts with a comparison because the default sort compares numbers as text, then picks by
// position: with 500 lags, pick(0.5) takes index 250 and pick(0.95) index 475. Resetting the
// counters keeps the paced run out of the burst's figures.
constexpr const char* kReport = R"JS(
(() => {
  const lags = window.__bench.lags.slice().sort((a, b) => a - b);
  const pick = (q) => lags[Math.min(lags.length - 1, Math.floor(q * lags.length))];
  const text = `${window.__bench.count} events arrived, lag median ${pick(0.5)} ms, p95 ${pick(0.95)} ms, max ${lags.at(-1)} ms, last frame ${window.__bench.last}`;
  window.__bench = { lags: [], count: 0 };
  return text;
})()
)JS";

// Members are destroyed in reverse order, so the bridge goes before the dispatcher it was given,
// the dispatcher before the events, and the events before the view. Keep that order when adding
// fields.
struct Bench {
  GObjectPtr<WebKitWebView> view;
  std::unique_ptr<PageEvents> events;
  std::unique_ptr<app::CommandDispatcher> dispatcher;
  std::unique_ptr<IpcBridge> bridge;
  GtkWidget* window = nullptr;
  std::thread worker;
  int phase = 0;
};

void run_script(Bench& bench, const char* script, const char* label);

// Moves the run on, always on the main thread: phase 1 installs the listener and starts the paced
// worker, 2 reports it and starts the burst, 3 reports the burst, and 4 closes the window, which
// lets the application end.
void next_phase(Bench& bench) {
  ++bench.phase;
  if (bench.phase == 1) {
    run_script(bench, kListener, nullptr);
    bench.worker = std::thread([&bench] {
      // The listener script is evaluated asynchronously; this second gives it time to be in place
      // before the first event.
      std::this_thread::sleep_for(std::chrono::seconds(1));
      long before = resident_kib();
      // 500 events with a 20 ms pause after each make the ten seconds.
      for (int i = 0; i < 500; ++i) {
        bench.events->emit(app::kRenderProgressEvent, progress(i));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      long after = resident_kib();
      std::printf("50 events per second for 10 s: resident memory %ld KiB before, %ld KiB after\n", before, after);
      post_to_main([&bench] { next_phase(bench); });
    });
  } else if (bench.phase == 2) {
    run_script(bench, kReport, "  50 per second:");
    // Posting this phase was the worker's last act, so the join hardly waits. It has to come
    // before the assignment below, because assigning to a std::thread that is still joinable
    // terminates the program.
    bench.worker.join();
    bench.worker = std::thread([&bench] {
      long before = resident_kib();
      for (int i = 0; i < 20000; ++i) bench.events->emit(app::kRenderProgressEvent, progress(i));
      // Gives the page time to work through the burst, as the report counts just the events that
      // have arrived when it is evaluated.
      std::this_thread::sleep_for(std::chrono::seconds(2));
      long after = resident_kib();
      std::printf("20000 events at once: resident memory %ld KiB before, %ld KiB after\n", before, after);
      post_to_main([&bench] { next_phase(bench); });
    });
  } else if (bench.phase == 3) {
    run_script(bench, kReport, "  burst:");
    bench.worker.join();
  } else {
    gtk_window_destroy(GTK_WINDOW(bench.window));
  }
}

// Starts the script and returns at once; the result comes to the callback on the main thread. The
// heap-allocated Call carries the context there and is freed by the callback. A null label means
// that nothing is printed.
void run_script(Bench& bench, const char* script, const char* label) {
  struct Call {
    Bench* bench;
    const char* label;
  };
  webkit_web_view_evaluate_javascript(
      bench.view.get(), script, -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (call->label && value) {
          char* text = jsc_value_to_string(value);
          std::printf("%s %s\n", call->label, text);
          g_free(text);
        }
        if (value) g_object_unref(value);
        // The window closes once the burst's report has come back; closing it right after the
        // request could lose that line.
        if (call->label && call->bench->phase == 3) next_phase(*call->bench);
      },
      new Call{&bench, label});
}

void on_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) next_phase(*static_cast<Bench*>(data));
}

void on_activate(GtkApplication* application, gpointer data) {
  auto& bench = *static_cast<Bench*>(data);
  std::string nonce = "bench";
  bench.view = create_web_view({false, bridge_script({nonce, "http://127.0.0.1:9/none", "linux", ""})});
  bench.events = std::make_unique<PageEvents>(bench.view.get());
  // The render queue in memory only: the bench never reads or writes the user's queue.json.
  bench.dispatcher =
      std::make_unique<app::CommandDispatcher>(*bench.events, app::ProgramCommands::OnCallingThread, nullptr,
                                               std::make_unique<app::KeepEveryPreview>(), std::filesystem::path{});
  bench.bridge = std::make_unique<IpcBridge>(bench.view.get(), *bench.dispatcher, nonce, kPageOrigin);
  bench.bridge->add_facility("shell.listen", [&bench](const core::Json& arguments, app::Responder respond) {
    bench.events->listener_added(app::ArgumentReader("shell.listen", arguments).text("event").value());
    respond(core::Json(nullptr));
  });
  bench.window = gtk_application_window_new(application);
  gtk_window_set_child(GTK_WINDOW(bench.window), GTK_WIDGET(bench.view.get()));
  g_signal_connect(bench.view.get(), "load-changed", G_CALLBACK(on_load), data);
  webkit_web_view_load_uri(bench.view.get(), kPageEntry);
  gtk_window_present(GTK_WINDOW(bench.window));
}

}  // namespace

int main() {
  Bench bench;
  GtkApplication* application = gtk_application_new("com.kestrova.test.EventBench", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), &bench);
  g_application_run(G_APPLICATION(application), 0, nullptr);
  // If the window is closed early, the worker may still be using `bench`, so it is joined first.
  // Dropping the posted work comes second, because the worker posts a call that refers to `bench`
  // just before it ends.
  if (bench.worker.joinable()) bench.worker.join();
  drop_pending_main_work();
  g_object_unref(application);
  return 0;
}
