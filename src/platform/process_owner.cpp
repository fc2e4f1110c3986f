/*
 * Turns a process number and boot id into two texts, a full record and a short tag, and tells from
 * either whether that process may still run. Both checks need the boot to match the present one
 * and the number to be in use.
 */
#include "platform/process_owner.h"

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>

#include "platform/platform.h"

namespace kestrova::platform {
namespace {

constexpr std::size_t kBootTagLength = 8;

bool process_exists(long pid) {
  // kill() takes zero and negative numbers as process groups, so they are refused first.
  if (pid <= 0) return false;
  // Signal 0 delivers nothing and only checks the target; EPERM means that the process exists but
  // may not be signalled.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Skips everything but letters and digits: "3f2a-91c07b" gives "3f2a91c0".
std::string boot_tag(const std::string& boot) {
  std::string tag;
  for (char c : boot) {
    if (std::isalnum(static_cast<unsigned char>(c))) tag += c;
    if (tag.size() == kBootTagLength) break;
  }
  return tag;
}

std::optional<long> parse_pid(std::string_view text) {
  long pid = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  // The number must fill the whole text: "12x" stops at the x and gives none.
  if (error != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace

ProcessOwner this_process() { return ProcessOwner{static_cast<long>(::getpid()), boot_id()}; }

bool is_running(const ProcessOwner& owner) { return owner.boot == boot_id() && process_exists(owner.pid); }

std::string owner_text(const ProcessOwner& owner) { return std::to_string(owner.pid) + " " + owner.boot; }

std::optional<ProcessOwner> parse_owner_text(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  auto space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  auto pid = parse_pid(text.substr(0, space));
  std::string_view boot = text.substr(space + 1);
  if (!pid || boot.empty() || boot.find_first_of(" \n") != std::string_view::npos) return std::nullopt;
  return ProcessOwner{*pid, std::string(boot)};
}

std::string owner_tag(const ProcessOwner& owner) { return std::to_string(owner.pid) + "-" + boot_tag(owner.boot); }

bool tag_is_running(std::string_view tag) {
  // The first dash ends the number; boot_tag() leaves no dash in the rest.
  auto dash = tag.find('-');
  if (dash == std::string_view::npos) return false;
  auto pid = parse_pid(tag.substr(0, dash));
  return pid && tag.substr(dash + 1) == boot_tag(boot_id()) && process_exists(*pid);
}

}  // namespace kestrova::platform
