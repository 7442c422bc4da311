#include "batch/StopSignals.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <iterator>

#include "common/PendingFiles.h"

namespace tallyfold::batch {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t received = 0;
struct sigaction previous[std::size(kSignals)];

// Made before the handlers go in: a handler may not allocate.
char notice[160];
std::size_t noticeLength = 0;

void Record(int signal) {
  if (received == 0) {
    received = signal;
    // write is one of the few calls a handler may make.
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, notice, noticeLength);
    return;
  }
  // The second: what is half-made goes, then the signal ends the program as
  // it would without a handler once this one returns.
  RemovePendingFiles();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

}  // namespace

StopSignals::StopSignals(std::string_view program) {
  received = 0;
  const std::string_view rest = ": stopping after the step in progress (a second signal stops at once)\n";
  program = program.substr(0, sizeof notice - 1 - rest.size() - 1);
  notice[0] = '\n';
  std::copy(program.begin(), program.end(), notice + 1);
  std::copy(rest.begin(), rest.end(), notice + 1 + program.size());
  noticeLength = 1 + program.size() + rest.size();
  struct sigaction action {};
  action.sa_handler = Record;
  sigemptyset(&action.sa_mask);
  // The three share the handler: none interrupts another's.
  for (const int signal : kSignals) sigaddset(&action.sa_mask, signal);
  // SA_RESTART: reads and writes in progress carry on rather than fail.
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &previous[i]);
}

StopSignals::~StopSignals() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &previous[i], nullptr);
}

int StopSignals::Received() { return received; }

std::string StopSignals::Name(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
  }
  return "signal " + std::to_string(signal);
}

}  // namespace tallyfold::batch
