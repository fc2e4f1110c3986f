/*
 * Plans which output files to make from which input frames, then makes them with a pipeline of
 * threads. Planning checks the paths and gives each output a pair and a timestep; running groups
 * the outputs into work items sorted by input frame. Loader threads claim items, copy files or
 * decode pictures through a shared cache, and queue pairs for the one thread that runs the
 * network, whose results go to the saving threads. Closing the queues depends on each producer
 * reporting its end. A failed output is reported and counted while the others go on.
 */
#include "interpolation_job.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "frame_interpolator.h"
#include "frame_schedule.h"
#include "output_pattern.h"

namespace kestrova::interpolator {
namespace fs = std::filesystem;
namespace {

using Picture = std::shared_ptr<const Image>;
using Decoded = Result<Picture>;

// Decoded input frames by number, each decoded once by whichever thread asks first.
class FrameCache {
 public:
  explicit FrameCache(const std::vector<fs::path>& inputs) : inputs_(inputs) {}

  // The future is registered under the lock but the picture is decoded outside it, so other frames
  // can be looked up meanwhile. A second caller for the same frame receives the stored future and
  // waits on it. A failed decode is cached as an error value, not thrown.
  std::shared_future<Decoded> get(int frame) {
    std::promise<Decoded> promise;
    std::shared_future<Decoded> future = promise.get_future().share();
    {
      std::lock_guard lock(mutex_);
      auto found = frames_.find(frame);
      if (found != frames_.end()) return found->second;
      frames_.emplace(frame, future);
    }
    auto image = load_image(inputs_[frame]);
    if (image)
      promise.set_value(Picture(std::make_shared<const Image>(std::move(image).value())));
    else
      promise.set_value(make_error(image.error()));
    return future;
  }

  // Work is taken in frame order, so frames before `frame` are not asked for again.
  void forget_before(int frame) {
    std::lock_guard lock(mutex_);
    frames_.erase(frames_.begin(), frames_.lower_bound(frame));
  }

 private:
  const std::vector<fs::path>& inputs_;
  std::mutex mutex_;
  std::map<int, std::shared_future<Decoded>> frames_;
};

// Outputs that show an input frame itself (copied), or the moments between one pair (the network).
struct WorkItem {
  int frame = 0;  // the input frame copied, or the pair's first frame
  bool copies = false;
  // Indices into JobPlan::outputs; a copying item holds exactly one, a pair's item one or more.
  std::vector<size_t> outputs;
};

// Groups neighbouring outputs of one pair so that it is loaded and prepared once. With 3 inputs
// and 9 outputs, output 0 copies frame 0, outputs 1 and 2 share the item for pair 0, output 3
// copies frame 1, and outputs 6 to 8 each copy frame 2.
std::vector<WorkItem> work_items(const JobPlan& plan) {
  std::vector<WorkItem> items;
  for (size_t i = 0; i < plan.outputs.size(); ++i) {
    const OutputFrame& out = plan.outputs[i];
    if (out.timestep == 0.0f || out.timestep == 1.0f) {
      items.push_back({out.timestep == 0.0f ? out.first : out.first + 1, true, {i}});
    } else if (!items.empty() && !items.back().copies && items.back().frame == out.first) {
      items.back().outputs.push_back(i);
    } else {
      items.push_back({out.first, false, {i}});
    }
  }
  // Loaders discard cached frames below the item they take, which relies on ascending frame
  // numbers. The stable sort keeps output order among items of equal frame.
  std::stable_sort(items.begin(), items.end(), [](const WorkItem& a, const WorkItem& b) { return a.frame < b.frame; });
  return items;
}

// Judges by the leading bytes, not the extension. A file that cannot be opened or is shorter than
// four bytes yields nullopt, which matches no output format, so copy_frame goes on to decode it.
std::optional<ImageFormat> file_format(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  unsigned char magic[4] = {};
  if (!stream.read(reinterpret_cast<char*>(magic), sizeof magic)) return std::nullopt;
  if (magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) return ImageFormat::jpg;
  if (magic[0] == 0x89 && magic[1] == 'P' && magic[2] == 'N' && magic[3] == 'G') return ImageFormat::png;
  return std::nullopt;
}

// The shared pointers keep both pictures alive after the cache has forgotten them.
struct PairWork {
  Picture first, second;
  std::vector<size_t> outputs;
};

struct FinishedFrame {
  size_t output = 0;
  Picture picture;
};

// Reports the end of a producer from its destructor, so every way out of the thread's function is
// covered, early returns included.
template <typename T>
struct ProducerGuard {
  BoundedQueue<T>& queue;
  ~ProducerGuard() { queue.producer_done(); }
};

class JobRunner {
 public:
  // Only references to the network, plan and settings are kept, so all three must outlive the
  // runner. The second argument of each queue equals the number of guards taken on it: one per
  // loader for pairs_, and one more for finished_, held by the interpolating thread.
  JobRunner(const Network& network, const JobPlan& plan, const JobSettings& settings)
      : network_(network),
        plan_(plan),
        settings_(settings),
        items_(work_items(plan)),
        cache_(plan.inputs),
        pairs_(2, settings.threads.load),
        finished_(4, settings.threads.load + 1) {}

  int run() {
    {
      std::vector<std::jthread> threads;
      for (int i = 0; i < settings_.threads.save; ++i) threads.emplace_back([this] { save_frames(); });
      threads.emplace_back([this] { interpolate_pairs(); });
      for (int i = 0; i < settings_.threads.load; ++i) threads.emplace_back([this] { load_frames(); });
    }  // joined here
    // Read only after the jthread destructors have joined every worker, so the count is final.
    return failures_.load();
  }

 private:
  // Called from loader, interpolating and saving threads alike, hence the atomic counter. It
  // counts outputs, not causes: one unreadable input can fail several.
  void fail(size_t output, const std::string& why) {
    ++failures_;
    print_message("kestrova-interpolator: cannot make \"" + plan_.outputs[output].path.string() + "\": " + why);
  }

  void load_frames() {
    ProducerGuard<PairWork> pairs_done{pairs_};
    ProducerGuard<FinishedFrame> finished_done{finished_};
    // The atomic increment gives each item to exactly one loader; an index past the end stops the
    // loop.
    for (size_t i = next_item_++; i < items_.size(); i = next_item_++) {
      const WorkItem& item = items_[i];
      cache_.forget_before(item.frame);
      if (item.copies) {
        copy_frame(item);
        continue;
      }
      // The futures own the decoded frames while they are looked at.
      const auto first_frame = cache_.get(item.frame), second_frame = cache_.get(item.frame + 1);
      const Decoded& first = first_frame.get();
      const Decoded& second = second_frame.get();
      // When both frames failed, the first one is the one named in the message.
      const Decoded* failed = !first ? &first : !second ? &second : nullptr;
      if (failed) {
        const fs::path& path = plan_.inputs[!first ? item.frame : item.frame + 1];
        for (size_t output : item.outputs) fail(output, "cannot read \"" + path.string() + "\": " + failed->error());
        continue;
      }
      pairs_.push(PairWork{first.value(), second.value(), item.outputs});
    }
  }

  // A frame in the output format already is copied as it is; others are decoded and encoded anew.
  void copy_frame(const WorkItem& item) {
    const size_t output = item.outputs[0];
    const fs::path& source = plan_.inputs[item.frame];
    // The copy is written here directly and never enters finished_. A PNG misnamed as .jpg is
    // recognised by content, and is re-encoded if the output is to be JPEG.
    if (file_format(source) == plan_.format) {
      std::error_code error;
      fs::copy_file(source, plan_.outputs[output].path, fs::copy_options::overwrite_existing, error);
      if (error) fail(output, "cannot copy \"" + source.string() + "\": " + error.message());
      return;
    }
    const auto frame = cache_.get(item.frame);
    const Decoded& picture = frame.get();
    if (!picture) {
      fail(output, "cannot read \"" + source.string() + "\": " + picture.error());
      return;
    }
    finished_.push(FinishedFrame{output, picture.value()});
  }

  void interpolate_pairs() {
    ProducerGuard<FinishedFrame> done{finished_};
    // hardware_concurrency may return 0; the lower limit of 1 keeps the clamp's range valid. On 8
    // cores, a setting of 16 gives 8 threads and 0 gives 1.
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    // The OpenMP setting applies to the calling thread, so it has to be made here and not in run.
    omp_set_num_threads(std::clamp(settings_.threads.process, 1, cores));
    auto interpolator = FrameInterpolator::create(network_, settings_.compute_type);
    // Keeps taking pairs even without a network, so that the loaders never wait forever.
    while (auto work = pairs_.pop()) {
      if (!interpolator) {
        for (size_t output : work->outputs) fail(output, interpolator.error());
        continue;
      }
      interpolate_pair(*interpolator.value(), *work);
    }
  }

  void interpolate_pair(FrameInterpolator& interpolator, const PairWork& work) {
    // Declared outside the try so that the handler knows where work stopped. If the second of
    // three outputs throws, done is 1: the first is already queued, and the other two are reported
    // as failed.
    size_t done = 0;
    try {
      auto pair = interpolator.prepare(*work.first, *work.second);
      if (!pair) {
        for (size_t output : work.outputs) fail(output, pair.error());
        return;
      }
      for (; done < work.outputs.size(); ++done) {
        const size_t output = work.outputs[done];
        const auto started = std::chrono::steady_clock::now();
        auto picture = interpolator.interpolate(pair.value(), plan_.outputs[output].timestep);
        if (!picture) {
          fail(output, picture.error());
          continue;
        }
        if (settings_.verbose) report(output, std::chrono::steady_clock::now() - started);
        finished_.push(FinishedFrame{output, std::make_shared<const Image>(std::move(picture).value())});
      }
    } catch (const std::exception& error) {
      for (; done < work.outputs.size(); ++done) fail(work.outputs[done], error.what());
    }
  }

  void report(size_t output, std::chrono::steady_clock::duration took) {
    const OutputFrame& out = plan_.outputs[output];
    char text[64];
    std::snprintf(text, sizeof text, " %f -> ", static_cast<double>(out.timestep));
    char timing[48];
    std::snprintf(timing, sizeof timing, " done in %.3f s", std::chrono::duration<double>(took).count());
    print_message(plan_.inputs[out.first].filename().string() + " " + plan_.inputs[out.first + 1].filename().string() +
                  text + out.path.filename().string() + timing);
  }

  // Several threads may run this at once, so files can be finished out of order; the output index
  // carried with each picture selects its path.
  void save_frames() {
    while (auto frame = finished_.pop()) {
      const OutputFrame& out = plan_.outputs[frame->output];
      auto saved = save_image(out.path, *frame->picture, plan_.format);
      if (!saved) fail(frame->output, saved.error());
    }
  }

  const Network& network_;
  const JobPlan& plan_;
  const JobSettings& settings_;
  const std::vector<WorkItem> items_;
  FrameCache cache_;
  BoundedQueue<PairWork> pairs_;
  BoundedQueue<FinishedFrame> finished_;
  std::atomic<size_t> next_item_{0};
  std::atomic<int> failures_{0};
};

// Takes every regular file whatever its extension, so one that is no picture fails later, at
// decoding. Names compare as plain strings: "10.png" sorts before "9.png" unless numbers are
// zero-padded.
Result<std::vector<fs::path>> list_frames(const fs::path& folder) {
  std::error_code error;
  std::vector<fs::path> frames;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    if (entry->is_regular_file(error)) frames.push_back(entry->path());
  }
  if (error) return make_error("cannot list input folder \"" + folder.string() + "\": " + error.message());
  std::sort(frames.begin(), frames.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
  return frames;
}

Result<JobPlan> plan_folder_job(const InterpolatorOptions& options) {
  std::error_code error;
  if (!fs::is_directory(options.input, error))
    return make_error("input folder \"" + options.input.string() + "\" does not exist or is not a folder");
  auto pattern = OutputPattern::parse(options.pattern);
  if (!pattern) return make_error(pattern.error());
  auto frames = list_frames(options.input);
  if (!frames) return make_error(frames.error());
  if (frames.value().size() < 2)
    return make_error("the input folder \"" + options.input.string() + "\" holds " +
                      std::to_string(frames.value().size()) + " frames; at least two are needed");
  if (fs::exists(options.output, error) && !fs::is_directory(options.output, error))
    return make_error("output \"" + options.output.string() + "\" is not a folder");
  // Created only after the input and pattern checks have passed, so a job they reject leaves no
  // new folder behind.
  if (!fs::exists(options.output, error) && !fs::create_directories(options.output, error))
    return make_error("cannot make output folder \"" + options.output.string() + "\": " + error.message());

  JobPlan plan;
  plan.format = pattern.value().format();
  plan.inputs = std::move(frames).value();
  const int inputs = static_cast<int>(plan.inputs.size());
  // Without a requested count the frames double, 10 becoming 20. Together with the check for two
  // inputs this meets the preconditions of schedule_frames.
  const int outputs = options.frame_count > 0 ? options.frame_count : inputs * 2;
  const auto schedule = schedule_frames(inputs, outputs);
  for (int i = 0; i < outputs; ++i) {
    plan.outputs.push_back(
        {options.output / pattern.value().file_name(i + 1), schedule[i].first, schedule[i].timestep});
  }
  return plan;
}

// Builds a plan with a single output for pair 0. A timestep of exactly 0 or 1 would become a copy
// in work_items, without the network.
Result<JobPlan> plan_pair_job(const InterpolatorOptions& options) {
  std::error_code error;
  for (const fs::path& picture : {options.first_picture, options.second_picture}) {
    if (!fs::is_regular_file(picture, error)) return make_error("input \"" + picture.string() + "\" is not a file");
  }
  if (fs::is_directory(options.output, error))
    return make_error("output \"" + options.output.string() + "\" is a folder; with -0 and -1 it names a picture");
  // The extension includes its dot, so ".png" is cut to "png". Without an extension the offset
  // must be 0, since substr(1) on an empty string throws.
  auto format = format_named(options.output.extension().string().substr(options.output.has_extension() ? 1 : 0));
  if (!format) return make_error(format.error());
  return JobPlan{
      {options.first_picture, options.second_picture}, {{options.output, 0, options.timestep}}, format.value()};
}

}  // namespace

Result<JobPlan> plan_job(const InterpolatorOptions& options) {
  return options.input.empty() ? plan_pair_job(options) : plan_folder_job(options);
}

// Blocks until all threads have finished and returns the number of failed outputs.
int run_job(const Network& network, const JobPlan& plan, const JobSettings& settings) {
  if (plan.outputs.empty()) return 0;
  return JobRunner(network, plan, settings).run();
}

}  // namespace kestrova::interpolator
