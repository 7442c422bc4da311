/*
 * RunChild forks, silences and execs the program, then reads its time and memory as wait4 collects
 * it, so the seconds include process start-up; Median condenses the figures of repeated runs.
 */
#include "ChildProcess.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace tallyfold::bench {

ChildMeasure RunChild(const std::vector<std::string>& args, std::string_view failure, bool searchPath) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  // The exec calls find the end of the list by this null.
  argv.push_back(nullptr);
  std::fflush(stdout);  // the child must not write our buffered lines again
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    // The run's summary and messages are not what is measured.
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) _exit(126);
    if (searchPath)
      execvp(argv[0], argv.data());
    else
      execv(argv[0], argv.data());
    // Reached only when exec failed; _exit skips the exit handlers copied from the bench.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 reports this child's usage, where getrusage would give the largest of all children so
  // far.
  wait4(pid, &status, 0, &usage);
  const auto stop = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::cerr << failure << ": " << args[0] << " exit " << WEXITSTATUS(status) << "\n";
    std::exit(1);
  }
  return {std::chrono::duration<double>(stop - start).count(), usage.ru_maxrss};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  // Needs at least one value; {4, 1, 3, 2} sorts to 1, 2, 3, 4 and gives (2 + 3) / 2 = 2.5.
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace tallyfold::bench
