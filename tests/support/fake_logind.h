#pragma once
// A system bus of our own (a private dbus-daemon) with a stand-in for logind's inhibitor: it
// records each Inhibit call and hands out the write end of a pipe as the inhibitor's lock, so that
// a test sees the lock released when the read end reaches its end. While it lives, the process's
// system bus is this one.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/environment_scope.h"

namespace kestrova::test_support {

class FakeLogind {
 public:
  FakeLogind();
  ~FakeLogind();
  FakeLogind(const FakeLogind&) = delete;
  FakeLogind& operator=(const FakeLogind&) = delete;

  // False when no bus could be started here (no dbus-daemon): the test should skip.
  bool running() const { return running_; }

  struct Call {
    std::string what, who, why, mode;
  };
  std::vector<Call> calls() const;

  // Locks handed out that their holder has not released yet. A lock also stays open for a moment
  // in the bus daemon and in our own reply while they pass it on, so a release is seen only once
  // those copies are gone: this waits (up to a few seconds) for the count to reach `expected`
  // and returns the count it saw last.
  int held_locks(int expected);

 private:
  struct Service;
  std::unique_ptr<Service> service_;
  std::unique_ptr<EnvironmentScope> bus_address_;
  bool running_ = false;
};

}  // namespace kestrova::test_support
