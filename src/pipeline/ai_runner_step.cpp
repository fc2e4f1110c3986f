/*
 * Launches an AI runner from the tool directory as a child process and hands it straight to its
 * monitor, which blocks until the runner has ended or been cancelled.
 */
#include "pipeline/ai_runner_step.h"

#include "pipeline/tool_commands.h"

namespace kestrova::pipeline {

RunnerOutcome run_interpolator(const RunnerContext& context, std::uint32_t target, double rate) {
  const WorkDirectory& work = context.work;
  // The error stream is piped because the monitor reads it while the runner works; standard output
  // is discarded.
  auto child = platform::ChildProcess::spawn(
      {.program = (context.tool_directory / "rife-ncnn-vulkan").string(),
       .args = interpolator_arguments(work.in(), work.out(), target, context.tool_directory),
       .stdout_mode = platform::StreamMode::Null,
       .stderr_mode = platform::StreamMode::Pipe});
  // No child exists here, so there is nothing to watch or reap.
  if (!child) return ToolSpawnFailed{child.error()};
  return monitor_interpolator(child.value(), work.out(), target, rate, work.path(), context.cancel_flag,
                              context.progress, context.settings);
}

RunnerOutcome run_upscaler(const RunnerContext& context, std::uint32_t frames, const std::string& model) {
  const WorkDirectory& work = context.work;
  auto child = platform::ChildProcess::spawn(
      {.program = (context.tool_directory / "realesrgan-ncnn-vulkan").string(),
       .args = upscaler_arguments(work.in(), work.out(), model, context.tool_directory),
       .stdout_mode = platform::StreamMode::Null,
       .stderr_mode = platform::StreamMode::Pipe});
  if (!child) return ToolSpawnFailed{child.error()};
  // `frames` is only the total that progress is measured against; the runner itself is not told
  // it.
  return monitor_upscaler(child.value(), work.out(), frames, work.path(), context.cancel_flag, context.progress,
                          context.settings);
}

}  // namespace kestrova::pipeline
