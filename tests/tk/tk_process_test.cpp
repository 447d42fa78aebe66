#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tk/tk_process.h"

namespace {

// In a child process with some standard descriptors closed: afterwards all
// three are open, and the next file opened takes a higher number.
TEST(TkProcess, ClosedStandardDescriptorsAreOpenedOnDevNull) {
  for (int mask = 1; mask < 8; ++mask) {
    SCOPED_TRACE(mask);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int fd = 0; fd <= 2; ++fd)
        if ((mask & (1 << fd)) != 0)
          ::close(fd);
      if (!tk_open_standard_descriptors())
        ::_exit(1);
      for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) == -1)
          ::_exit(2);
      const int next = ::open("/dev/null", O_RDONLY);
      ::_exit(next > 2 ? 0 : 3);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
