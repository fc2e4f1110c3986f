#include "platform/interrupt_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

namespace kestrova::platform {
namespace {

// Where the handler notes a signal: the write end of the live watch's pipe, -1 without one. A
// signal handler can reach nothing but globals; this is the only one, set and cleared by the watch.
std::atomic<int> signal_pipe{-1};

constexpr std::array<int, 4> kStopSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void note_signal(int number) {
  int saved_errno = errno;
  int fd = signal_pipe.load();
  if (fd >= 0) {
    auto byte = static_cast<unsigned char>(number);
    [[maybe_unused]] auto written = ::write(fd, &byte, 1);
  }
  errno = saved_errno;
}

}  // namespace

InterruptWatch::InterruptWatch(std::function<void()> on_first, std::function<void()> on_second)
    : on_first_(std::move(on_first)), on_second_(std::move(on_second)) {
  if (auto pipe = make_pipe()) {
    // Never blocking: the handler must not wait on a full pipe, nor the watch on an empty one.
    for (const UniqueFd* end : {&pipe.value().read, &pipe.value().write}) {
      ::fcntl(end->get(), F_SETFL, ::fcntl(end->get(), F_GETFL) | O_NONBLOCK);
    }
    read_end_ = std::move(pipe.value().read);
    write_end_ = std::move(pipe.value().write);
    signal_pipe.store(write_end_.get());
  }
  struct sigaction action {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) ::sigaction(kStopSignals[i], &action, &previous_[i]);
  thread_ = std::thread([this] { watch(); });
}

InterruptWatch::~InterruptWatch() {
  stopping_ = true;
  thread_.join();
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) ::sigaction(kStopSignals[i], &previous_[i], nullptr);
  signal_pipe.store(-1);
}

void InterruptWatch::watch() {
  while (!stopping_) {
    pollfd waiting{read_end_.get(), POLLIN, 0};
    if (::poll(&waiting, 1, 100) <= 0) continue;
    unsigned char byte = 0;
    while (::read(read_end_.get(), &byte, 1) == 1) {
      if (count_.fetch_add(1) == 0) {
        first_signal_.store(byte);
        on_first_();
      } else {
        on_second_();
      }
    }
  }
}

}  // namespace kestrova::platform
