#include "batch/StopSignals.h"

#include <unistd.h>

#include <csignal>
#include <iterator>

namespace tallyfold::batch {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t received = 0;
struct sigaction previous[std::size(kSignals)];

constexpr char kNotice[] =
    "\ntallyfold-run: stopping after the step in progress (the same signal again stops at once)\n";

void Record(int signal) {
  if (received == 0) {
    received = signal;
    // write is one of the few calls a handler may make.
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, kNotice, sizeof kNotice - 1);
  }
}

}  // namespace

StopSignals::StopSignals() {
  received = 0;
  struct sigaction action {};
  action.sa_handler = Record;
  sigemptyset(&action.sa_mask);
  // SA_RESETHAND: the next signal of the kind takes its default action.
  // SA_RESTART: reads and writes in progress carry on rather than fail.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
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
