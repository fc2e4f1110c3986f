#include "cli/render_command.h"

#include <chrono>
#include <future>
#include <thread>

#include "app/command_dispatcher.h"
#include "app/sleep_guard.h"
#include "cli/progress_view.h"
#include "platform/child_process.h"
#include "platform/interrupt_watch.h"
#include "platform/terminal.h"

namespace kestrova::cli {
namespace {

using core::Json;

// Forwards the command table's progress and notice events to the view.
class ViewSink : public app::EventSink {
 public:
  explicit ViewSink(ProgressView& view) : view_(view) {}
  void emit(std::string_view event, const Json& payload) override {
    if (event == app::kRenderProgressEvent) view_.progress(payload);
    if (event == app::kRenderNoticeEvent) view_.notice("Note: " + payload.value("message", std::string()));
  }

 private:
  ProgressView& view_;
};

ViewKind view_kind(const RenderChoices& choices) {
  if (choices.json) return ViewKind::Json;
  return platform::standard_output_is_terminal() ? ViewKind::Terminal : ViewKind::Plain;
}

// Runs one command and waits for its answer, wherever it comes from.
core::Result<Json> call(app::CommandDispatcher& dispatcher, std::string_view command, const Json& args) {
  std::promise<core::Result<Json>> answer;
  auto settled = answer.get_future();
  dispatcher.dispatch(command, args, [&answer](core::Result<Json> reply) { answer.set_value(std::move(reply)); });
  return settled.get();
}

core::VideoMetadata metadata_from(const Json& record) {
  core::VideoMetadata metadata;
  metadata.fps = record.value("fps", 0.0);
  metadata.width = record.value("width", 0u);
  metadata.height = record.value("height", 0u);
  return metadata;
}

// One render session: the view, the command table and the interrupt handling, in the order in
// which they must be torn down.
class Session {
 public:
  explicit Session(const RenderChoices& choices)
      : view_(make_progress_view(view_kind(choices), stdout)),
        sink_(*view_),
        watch_([this] { cancel(); }, [this] { stop_now(); }),
        dispatcher_(sink_, app::ProgramCommands::OnCallingThread, &awake_) {}

  ProgressView& view() { return *view_; }
  app::CommandDispatcher& dispatcher() { return dispatcher_; }
  bool cancelled() const { return watch_.interrupted(); }
  void mark_settled() { settled_ = true; }
  void mark_running() { settled_ = false; }

 private:
  void cancel() {
    view_->notice("Cancelling… (press Ctrl-C again to stop at once)");
    dispatcher_.dispatch("cancel_render", Json::object(), [](core::Result<Json>) {});
  }
  // Kills the running tool, so that the render fails at once and cleans up after itself; gives up
  // waiting after a few seconds.
  void stop_now() {
    for (int attempt = 0; attempt < 30 && !settled_; ++attempt) {
      platform::kill_live_children();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!settled_) std::_Exit(kExitCancelled);
  }

  std::unique_ptr<ProgressView> view_;
  ViewSink sink_;
  std::atomic<bool> settled_{false};
  platform::InterruptWatch watch_;
  app::SleepGuard awake_;  // the computer stays awake while a render runs
  app::CommandDispatcher dispatcher_;
};

int exit_status(const BatchSummary& summary, bool cancelled) {
  if (cancelled) return kExitCancelled;
  return summary.failed > 0 ? 1 : 0;
}

// Probes the file and runs one render command for it; the answer or the first error.
core::Result<Json> render_one(Session& session, const std::string& file, std::string_view command,
                              const RenderChoices& choices) {
  auto probed = call(session.dispatcher(), "probe_video", Json{{"path", file}});
  if (!probed) return probed;
  core::VideoMetadata source = metadata_from(probed.value());
  Json args =
      command == "render_preview" ? preview_arguments(file, choices, source) : upscale_arguments(file, choices, source);
  session.mark_running();
  auto answer = call(session.dispatcher(), command, args);
  session.mark_settled();
  return answer;
}

}  // namespace

int run_render(const std::vector<std::string>& files, const RenderChoices& choices) {
  Session session(choices);
  BatchSummary summary;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (session.cancelled()) {
      ++summary.skipped;
      continue;
    }
    session.view().begin_file(i, files.size(), files[i]);
    auto answer = render_one(session, files[i], "upscale_video", choices);
    if (answer) {
      ++summary.done;
      session.view().rendered(files[i], answer.value().get<std::string>());
    } else if (session.cancelled()) {
      ++summary.skipped;
      session.view().failed(files[i], answer.error());
    } else {
      ++summary.failed;
      session.view().failed(files[i], answer.error());
    }
  }
  session.view().summary(summary);
  return exit_status(summary, session.cancelled());
}

int run_preview(const std::string& file, const RenderChoices& choices) {
  Session session(choices);
  session.view().begin_file(0, 1, file);
  auto answer = render_one(session, file, "render_preview", choices);
  if (!answer) {
    session.view().failed(file, answer.error());
    return session.cancelled() ? kExitCancelled : 1;
  }
  session.view().previewed(file, answer.value());
  return session.cancelled() ? kExitCancelled : 0;
}

}  // namespace kestrova::cli
