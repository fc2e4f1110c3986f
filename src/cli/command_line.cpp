#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>

#include "cli/ipc_session.h"
#include "cli/probe_command.h"
#include "shell/window_options.h"

namespace kestrova::cli {
namespace {

constexpr int kUsageError = 2;

struct Choices {
  shell::WindowOptions window;
  std::string probe_path;
};

void add_probe(CLI::App& app, Choices& choices) {
  auto* probe = app.add_subcommand("probe", "Print a video's facts (size, duration, frame rate, codec) as JSON");
  probe->add_option("FILE", choices.probe_path, "The video to examine")->required();
}

void add_ipc(CLI::App& app) {
  app.add_subcommand("ipc",
                     "Answer commands as JSON lines on standard input and output:\n"
                     "  request {\"id\":N,\"cmd\":\"name\",\"args\":{...}}\n"
                     "  answer  {\"id\":N,\"ok\":RESULT} or {\"id\":N,\"err\":\"TEXT\"}\n"
                     "  event   {\"event\":\"render-progress\",\"payload\":{...}}\n"
                     "Commands: get_system_capabilities, probe_video, render_preview, upscale_video,\n"
                     "cancel_render, show_in_finder.");
}

}  // namespace

int run_command_line(int argc, char** argv) {
  CLI::App app("Kestrova restores and upscales video with AI, privately on your own machine.\n"
               "Without a command it opens the window (and the VIDEO, when given).",
               "kestrova");
  app.set_version_flag("--version", "kestrova 0.1.0");
  Choices choices;
  app.add_option("VIDEO", choices.window.video_path, "A video to open in the window");
  app.add_flag("--automation", choices.window.automation, "Let WebKit's WebDriver drive the window (for tests)");
  add_probe(app, choices);
  add_ipc(app);
  app.require_subcommand(0, 1);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForVersion& version) {
    return app.exit(version);
  } catch (const CLI::ParseError& error) {
    app.exit(error);
    return kUsageError;
  }

  if (app.got_subcommand("probe")) return run_probe(choices.probe_path);
  if (app.got_subcommand("ipc")) return IpcSession(stdout).run(std::cin);
  return shell::run(choices.window);
}

}  // namespace kestrova::cli
