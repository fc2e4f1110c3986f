#include "cli/render_command.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <thread>
#include <functional>

#include "app/command_dispatcher.h"
#include "app/render_commands.h"
#include "app/sleep_guard.h"
#include "cli/render_choices.h"
#include "cli/progress_view.h"
#include "platform/child_process.h"
#include "platform/interrupt_watch.h"
#include "platform/terminal.h"
#include "render/render_engine.h"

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

// One render session: the view, the command table and the interrupt handling, in the order in
// which they must be torn down.
class Session {
 public:
  explicit Session(const RenderChoices& choices)
      : view_(make_progress_view(view_kind(choices), stdout)),
        sink_(*view_),
        watch_([this] { stop(); }, [this] { stop_now(); }),
        // The command line renders its own batch: the saved render queue is neither loaded nor saved.
        dispatcher_(sink_, app::ProgramCommands::OnCallingThread, &awake_, std::make_unique<app::KeepEveryPreview>(),
                    std::filesystem::path()) {}

  ProgressView& view() { return *view_; }
  app::CommandDispatcher& dispatcher() { return dispatcher_; }
  bool stopped() const { return watch_.interrupted(); }
  // 128 + the signal that stopped the session, as shells report a program a signal ended.
  int stopped_status() const { return 128 + watch_.first_signal(); }
  void mark_settled() { settled_ = true; }
  void mark_running() { settled_ = false; }

 private:
  // Ctrl-C, SIGTERM, SIGHUP, SIGQUIT: the render stops and keeps its finished segments.
  void stop() {
    view_->notice("Stopping… the finished segments are kept (press Ctrl-C again to stop at once)");
    dispatcher_.dispatch("stop_render", Json::object(), [](core::Result<Json>) {});
  }
  // Kills the running tool, so that the render ends at once (its finished segments stay on disk);
  // gives up waiting after a few seconds.
  void stop_now() {
    for (int attempt = 0; attempt < 30 && !settled_; ++attempt) {
      platform::kill_live_children();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!settled_) std::_Exit(stopped_status());
  }

  std::unique_ptr<ProgressView> view_;
  ViewSink sink_;
  std::atomic<bool> settled_{false};
  platform::InterruptWatch watch_;
  app::SleepGuard awake_;  // the computer stays awake while a render runs
  app::CommandDispatcher dispatcher_;
};

int exit_status(const Session& session, const BatchSummary& summary) {
  if (session.stopped()) return session.stopped_status();
  return summary.failed > 0 ? 1 : 0;
}

// A video's render, prepared before any work: its request, and the output it writes.
struct PreparedRender {
  std::string file;
  app::RenderRequest request;
  std::string output;  // as written; empty when it cannot be known
};

// A path as two renders' outputs are compared: the same file gives the same path.
std::filesystem::path comparable(const std::string& path) {
  std::error_code error;
  std::filesystem::path same = std::filesystem::weakly_canonical(path, error);
  return error ? std::filesystem::absolute(path).lexically_normal() : same;
}

// The output's name with any smoothing rate in it replaced by the same stand-in: two renders
// whose patterns are equal may write one file, depending on their rates.
std::filesystem::path rate_pattern(app::RenderRequest request) {
  request.settings.target_twice_source = false;
  request.settings.target_fps = 1.0;
  auto planned = app::planned_output_path(request);
  return planned && planned.value() ? comparable(*planned.value()) : std::filesystem::path();
}

// A smoothing target of twice the source's rate puts the source's rate in the output's name. The
// render finds the rate with its own look at the file, so it is looked up here only for a render
// whose name another render of the batch could share.
void name_by_source_rate(Session& session, PreparedRender& render) {
  auto probed = call(session.dispatcher(), "probe_video", Json{{"path", render.file}});
  if (!probed) return;  // the render fails with the same reason
  app::RenderRequest named = render.request;
  named.settings.target_twice_source = false;
  named.settings.target_fps = media::smoothing_target_fps(media::kTwiceTheSourceTarget, probed.value().value("fps", 0.0));
  auto planned = app::planned_output_path(named);
  if (planned && planned.value()) render.output = *planned.value();
}

std::vector<PreparedRender> prepare_renders(Session& session, const std::vector<std::string>& files,
                                            const RenderChoices& choices) {
  std::vector<PreparedRender> prepared;
  for (const auto& file : files) {
    PreparedRender render{file, render_request(file, choices), {}};
    auto planned = app::planned_output_path(render.request);
    if (planned && planned.value()) render.output = *planned.value();
    prepared.push_back(std::move(render));
  }
  for (auto& render : prepared) {
    if (!render.output.empty() || !render.request.settings.target_twice_source) continue;
    const std::filesystem::path pattern = rate_pattern(render.request);
    for (const auto& other : prepared) {
      if (&other != &render && rate_pattern(other.request) == pattern) {
        name_by_source_rate(session, render);
        break;
      }
    }
  }
  return prepared;
}

// Two videos of one batch must not write the same file (the second would replace the first's
// result): "a.mp4 and b/a.mp4 would both be written to out/a_kestrova_vhs_2x.mp4". Empty when
// every output is its own.
std::string output_collision(const std::vector<PreparedRender>& renders) {
  std::map<std::filesystem::path, const PreparedRender*> seen;
  for (const auto& render : renders) {
    if (render.output.empty()) continue;
    auto [place, added] = seen.emplace(comparable(render.output), &render);
    if (!added) {
      return place->second->file + " and " + render.file + " would both be written to " + render.output +
             ": render them with different --output folders, or one at a time";
    }
  }
  return {};
}

// Starts one render through the command table and waits for its answer.
core::Result<Json> run_render(Session& session, const std::function<void(app::Responder)>& start) {
  std::promise<core::Result<Json>> answer;
  auto settled = answer.get_future();
  session.mark_running();
  start([&answer](core::Result<Json> reply) { answer.set_value(std::move(reply)); });
  auto reply = settled.get();
  session.mark_settled();
  return reply;
}

// What the command line adds to a render that stopped and kept its finished segments.
std::string with_how_to_go_on(const std::string& error) {
  if (!error.starts_with(render::kRenderStoppedText)) return error;
  return error + " Run the same command to go on, or add --no-resume to start afresh.";
}

}  // namespace

int run_render(const std::vector<std::string>& files, const RenderChoices& choices) {
  Session session(choices);
  std::vector<PreparedRender> renders = prepare_renders(session, files, choices);
  if (std::string collision = output_collision(renders); !collision.empty()) {
    std::fprintf(stderr, "kestrova: %s\n", collision.c_str());
    return kExitUsage;
  }
  BatchSummary summary;
  for (std::size_t i = 0; i < renders.size(); ++i) {
    if (session.stopped()) {
      ++summary.skipped;
      continue;
    }
    session.view().begin_file(i, renders.size(), renders[i].file);
    auto answer = run_render(
        session, [&](app::Responder respond) { session.dispatcher().render(renders[i].request, std::move(respond)); });
    if (answer) {
      ++summary.done;
      session.view().rendered(renders[i].file, answer.value().get<std::string>());
    } else {
      ++(session.stopped() ? summary.skipped : summary.failed);
      session.view().failed(renders[i].file, with_how_to_go_on(answer.error()));
    }
  }
  session.view().summary(summary);
  return exit_status(session, summary);
}

int run_preview(const std::string& file, const RenderChoices& choices) {
  Session session(choices);
  session.view().begin_file(0, 1, file);
  auto answer = run_render(session, [&](app::Responder respond) {
    session.dispatcher().preview(preview_request(file, choices), std::move(respond));
  });
  if (!answer) {
    session.view().failed(file, answer.error());
    return session.stopped() ? session.stopped_status() : 1;
  }
  session.view().previewed(file, answer.value());
  return session.stopped() ? session.stopped_status() : 0;
}

}  // namespace kestrova::cli
