// Timing a program the way the conversion benches do: run it with a given
// HOME (where its MySQL option file with the password is), its standard
// output thrown away, and measure its wall time and the processor time it and
// its threads used.
#pragma once

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

struct process_times {
  double wall = 1e300;
  double cpu = 1e300;
  void keep_best(const process_times& t) {
    wall = std::min(wall, t.wall);
    cpu = std::min(cpu, t.cpu);
  }
};

// Runs the program of args and times it; a failure ends the bench, named by
// `bench_name`.
inline process_times timed_run(const char* bench_name, const std::vector<std::string>& args,
                               const std::string& home) {
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    const std::string env = "HOME=" + home;
    ::putenv(const_cast<char*>(env.c_str()));
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
      ::_exit(120);
    std::vector<char*> argv;
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(121);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s: %s failed (status %d)\n", bench_name, args[0].c_str(), status);
    std::exit(1);
  }
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
          seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

}  // namespace bench
