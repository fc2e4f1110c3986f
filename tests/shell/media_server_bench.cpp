// Figures for the asset protocol's server (not a test): time to the first byte of a range at the
// start and at the end of a 2 GB file, streaming throughput, and resident memory while streaming.
//
//   build/tests/kestrova_shell_bench [FOLDER]   (FOLDER for the 2 GB sparse file, default /tmp)

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "http_probe.h"
#include "shell/media_server.h"
#include "shell/media_url.h"

namespace {

using namespace kestrova::shell;
using Clock = std::chrono::steady_clock;

// Takes the number after "VmRSS:" in Linux's process status; stol skips the padding and stops
// before the unit. Returns -1 if the line is absent.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string target_for(const MediaServer& server, const std::string& path) {
  std::string url = media_url_for(server.base_url(), path);
  return url.substr(url.find('/', 7));
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path folder = argc > 1 ? argv[1] : "/tmp";
  std::filesystem::path big = folder / "kestrova-bench-2GB.mp4";
  constexpr std::uint64_t kSize = 2ull * 1000 * 1000 * 1000;
  {
    int fd = ::open(big.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    // Sets the length without writing data, so the file takes next to no disk space and reads back
    // as zeros.
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(kSize)) != 0) {
      std::fprintf(stderr, "cannot create %s\n", big.c_str());
      return 1;
    }
    ::close(fd);
  }
  auto server = MediaServer::start();
  if (!server) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  // A reference into the object owned by the start result, so that result has to live until the
  // last request is done.
  auto& media = *server.value();
  std::string host = "127.0.0.1:" + std::to_string(media.port());
  std::string target = target_for(media, big.string());

  // Read once the server is up, so its startup cost is part of the baseline.
  long rss_before = resident_kib();
  for (const auto& [label, range] : {std::pair{"start", std::string("bytes=0-")},
                                     std::pair{"end", "bytes=" + std::to_string(kSize - 1024 * 1024) + "-"}}) {
    auto start = Clock::now();
    // The time covers connecting, the request and the first 64 KiB, after which the client hangs
    // up. The end range starts 1 MiB before the end, at byte 1998951424, so there is enough data
    // to reach that limit.
    auto answer = testing::send_http(media.port(), {"GET", target, {{"Host", host}, {"Range", range}}, 64 * 1024});
    std::printf("first 64 KiB of a range at the %-5s of a 2 GB file: %6.2f ms (status %d)\n", label, ms_since(start),
                answer ? answer->status : 0);
  }
  auto start = Clock::now();
  // Stops after 512 MiB. The final false makes the client count bytes without keeping them;
  // otherwise the stored body would swamp the memory figure, as client and server share this
  // process.
  auto streamed = testing::send_http(
      media.port(), {"GET", target, {{"Host", host}, {"Range", "bytes=0-"}}, std::size_t{512} * 1024 * 1024, false});
  double seconds = ms_since(start) / 1000.0;
  long rss_after = resident_kib();
  // Without an answer the figure is 0 rather than a crash.
  std::size_t bytes = streamed ? streamed->body_size : 0;
  std::printf("streamed %zu MiB in %.2f s: %.0f MiB/s\n", bytes >> 20, seconds,
              static_cast<double>(bytes >> 20) / seconds);
  std::printf("resident memory of server and client: %ld KiB before, %ld KiB after streaming\n", rss_before, rss_after);
  std::filesystem::remove(big);
  return 0;
}
