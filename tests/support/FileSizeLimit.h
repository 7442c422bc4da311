#pragma once

// A full disk without privileges: `body` runs in a child process whose files
// cannot grow past `bytes`, so that writes past it fail (EFBIG, as they would
// with ENOSPC). Returns the child's exit code: what `body` returned, or -1
// when the child did not exit normally or the limit could not be set.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

namespace tallyfold::testing {

inline int ExitCodeUnderFileSizeLimit(rlim_t bytes, const std::function<int()>& body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(255);
    _exit(body());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

}  // namespace tallyfold::testing
