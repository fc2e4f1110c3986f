/*
 * Plans which picture goes to which output path, then runs the plan as a pipeline of threads.
 * Loaders decode pictures into one bounded queue, a single thread upscales them into a second, and
 * savers encode from there. A picture that fails at any stage is counted, reported and dropped,
 * and the others go on. The end of the work travels the same way: the last loader closes the first
 * queue, which ends the upscaling thread, which closes the second queue and ends the savers.
 */
#include "runner/batch_job.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "float/inference_session.h"
#include "int8/quantized_session.h"
#include "runner/bounded_queue.h"
#include "runner/image_file.h"
#include "runner/image_upscaler.h"
#include "runner/progress_lines.h"
#include "runner/tile_plan.h"
#include "runner/time_split.h"

namespace kestrova::upscaler {
namespace fs = std::filesystem;
namespace {

// Carries the index of its plan item through both queues, because loaders can finish out of order
// and the saver needs the matching output path.
struct Picture {
  size_t item = 0;
  Image image;
};

// Tells a queue that one of its producers is done, however that producer's thread ends.
template <typename T>
struct ProducerGuard {
  BoundedQueue<T>& queue;
  // Without this call the queue's producer count would never reach zero, and its consumers would
  // wait in pop() forever.
  ~ProducerGuard() { queue.producer_done(); }
};

// An explicit format wins over the file name. Otherwise the extension decides regardless of case,
// so "out.JPG" gives jpg, and an unknown or absent one is an error.
Result<ImageFormat> format_for_file(const UpscalerOptions& options) {
  if (options.format) return *options.format;
  std::string extension = options.output.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (extension == ".jpg" || extension == ".jpeg") return ImageFormat::jpg;
  if (extension == ".png") return ImageFormat::png;
  return make_error("cannot tell the output format from \"" + options.output.string() + "\": use -f jpg or -f png");
}

class JobRunner {
 public:
  // Each queue holds one finished picture. The producer counts must match the threads run()
  // starts: `load` loaders for the first queue and one upscaling thread for the second. A higher
  // count would leave consumers waiting, a lower one would close the queue early.
  JobRunner(const Network& network, const JobPlan& plan, const JobSettings& settings)
      : network_(network),
        plan_(plan),
        settings_(settings),
        margin_(kCompactNetworkMargin * margin_factor(network)),
        decoded_(1, settings.threads.load),
        upscaled_(1, 1) {}

  int run() {
    // hardware_concurrency() may return 0 when the count is unknown; that is treated as one core.
    // The requested threads are then capped, so 8 on a machine with 4 cores become 4.
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    const int network_threads = std::clamp(settings_.threads.process, 1, cores);
    const double bytes_per_pixel = settings_.quantized
                                       ? QuantizedSession::peak_bytes_per_input_pixel(*settings_.quantized)
                                       : InferenceSession::peak_bytes_per_input_pixel(network_, settings_.precision);
    // A tile size given by the user is taken as it is; the memory estimate matters only when it is
    // 0.
    const int tile_size = settings_.tile_size > 0
                              ? settings_.tile_size
                              : tile_size_for_budget(bytes_per_pixel, settings_.memory_budget, margin_);
    if (settings_.verbose)
      print_message("precision " + std::string(precision_name(settings_.precision)) + ", tiles of " +
                    std::to_string(tile_size) + " pixels with a margin of " + std::to_string(margin_) + ", " +
                    std::to_string(network_threads) + " network threads");
    {
      // Leaving this block destroys the vector, and each jthread joins as it goes. The time totals
      // and the failure count are therefore read only after all work has ended.
      std::vector<std::jthread> threads;
      for (int i = 0; i < settings_.threads.save; ++i) threads.emplace_back([this] { save_pictures(); });
      threads.emplace_back([this, network_threads, tile_size] { upscale_pictures(network_threads, tile_size); });
      for (int i = 0; i < settings_.threads.load; ++i) threads.emplace_back([this] { load_pictures(); });
    }  // joined here
    if (settings_.verbose) print_message(format_time_totals(time_split_.totals()));
    return failures_.load();
  }

 private:
  // Called from loaders, savers and the upscaling thread alike, which is why the counter is
  // atomic.
  void fail(const fs::path& path, const std::string& what, const std::string& why) {
    ++failures_;
    print_message("kestrova-upscaler: " + what + " \"" + path.string() + "\": " + why);
  }

  void load_pictures() {
    ProducerGuard<Picture> done{decoded_};
    // The atomic increment gives each index to exactly one loader, so no picture is read twice and
    // no further lock is needed.
    for (size_t i = next_item_++; i < plan_.items.size(); i = next_item_++) {
      // The lambda ends the timer with the decoding, so that waiting for room in the queue below
      // is not counted as decode time.
      auto image = [&] {
        const StageTimer timer(&time_split_, Stage::decode);
        return load_image(plan_.items[i].input);
      }();
      if (!image) {
        fail(plan_.items[i].input, "cannot read picture", image.error());
        continue;
      }
      decoded_.push(Picture{i, std::move(image).value()});
    }
  }

  void upscale_pictures(int threads, int tile_size) {
    ProducerGuard<Picture> done{upscaled_};
    // OpenMP keeps this setting per calling thread, so it has to be made here, on the thread that
    // runs the network, and not in run().
    omp_set_num_threads(threads);
    time_split_.set_network_threads(threads);
    std::optional<InferenceSession> session;
    // A session that cannot be built is not fatal to the thread: the reason is kept and reported
    // for each picture taken from the queue.
    std::string session_error;
    try {
      if (settings_.quantized)
        session.emplace(network_, *settings_.quantized);
      else
        session.emplace(network_, settings_.precision);
      session->record_times(&time_split_);
    } catch (const std::exception& error) {
      session_error = error.what();
    }
    // Keeps taking pictures even without a session, so that the loaders never wait forever.
    while (auto picture = decoded_.pop()) {
      const fs::path& input = plan_.items[picture->item].input;
      if (!session) {
        fail(input, "cannot upscale picture", session_error);
        continue;
      }
      const auto started = std::chrono::steady_clock::now();
      try {
        Image result = upscale_image(*session, settings_.scale, picture->image,
                                     TileSettings{tile_size, kCompactNetworkMargin}, print_progress_line);
        // Taken before the push, so time spent waiting for a slow saver does not count as network
        // time.
        const double seconds = StageTimer::seconds_since(started);
        time_split_.add_network_wall(seconds);
        if (settings_.verbose) {
          char text[64];
          std::snprintf(text, sizeof text, " upscaled in %.3f s", seconds);
          print_message(input.filename().string() + text);
        }
        upscaled_.push(Picture{picture->item, std::move(result)});
      } catch (const std::exception& error) {
        fail(input, "cannot upscale picture", error.what());
      }
    }
  }

  // Needs no producer guard, since no queue follows. Several savers can share the loop; each ends
  // when pop() returns none.
  void save_pictures() {
    while (auto picture = upscaled_.pop()) {
      const JobItem& item = plan_.items[picture->item];
      auto saved = [&] {
        const StageTimer timer(&time_split_, Stage::encode);
        return save_image(item.output, picture->image, plan_.format);
      }();
      if (!saved) fail(item.output, "cannot write picture", saved.error());
    }
  }

  // The network, plan and settings are held by reference and must outlive the runner, which
  // run_job() ensures by running it within its own call.
  const Network& network_;
  const JobPlan& plan_;
  const JobSettings& settings_;
  int margin_;  // context read around each tile of this network
  BoundedQueue<Picture> decoded_;
  BoundedQueue<Picture> upscaled_;
  std::atomic<size_t> next_item_{0};
  std::atomic<int> failures_{0};
  TimeSplit time_split_;
};

}  // namespace

// Uses the error-code forms of the filesystem calls, so that problems come back as messages
// instead of exceptions. An input that exists but is not a folder is taken as a single picture.
Result<JobPlan> plan_job(const UpscalerOptions& options) {
  std::error_code error;
  JobPlan plan;
  if (!fs::is_directory(options.input, error)) {
    if (!fs::exists(options.input, error)) return make_error("input \"" + options.input.string() + "\" does not exist");
    auto format = format_for_file(options);
    if (!format) return make_error(format.error());
    plan.format = format.value();
    plan.items.push_back(JobItem{options.input, options.output});
    return plan;
  }
  // For a folder the output path names a folder too, so its extension says nothing about the
  // format; png is used unless -f was given.
  plan.format = options.format.value_or(ImageFormat::png);
  if (fs::exists(options.output, error) && !fs::is_directory(options.output, error))
    return make_error("output \"" + options.output.string() + "\" is not a folder");
  if (!fs::exists(options.output, error) && !fs::create_directories(options.output, error))
    return make_error("cannot make output folder \"" + options.output.string() + "\": " + error.message());
  std::vector<fs::path> inputs;
  // A failed increment sets `error` and ends the loop, so the check after it can tell a broken
  // listing from a complete one.
  for (fs::directory_iterator entry(options.input, error), end; !error && entry != end; entry.increment(error)) {
    if (entry->is_regular_file(error)) inputs.push_back(entry->path());
  }
  if (error) return make_error("cannot list input folder \"" + options.input.string() + "\": " + error.message());
  // Directory iteration has no specified order; sorting makes the order of the plan repeatable.
  std::sort(inputs.begin(), inputs.end());
  for (const fs::path& input : inputs) {
    fs::path name = input.filename();
    // replace_extension() adds the dot itself: "a.jpeg" with "png" becomes "a.png".
    name.replace_extension(format_extension(plan.format));
    plan.items.push_back(JobItem{input, options.output / name});
  }
  return plan;
}

// An empty folder counts as success, without starting threads or building a session.
int run_job(const Network& network, const JobPlan& plan, const JobSettings& settings) {
  if (plan.items.empty()) return 0;
  return JobRunner(network, plan, settings).run();
}

}  // namespace kestrova::upscaler
