#include "tk/tk_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

bool tk_open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
      continue;
    // The lowest free number is taken: the closed one, since every lower one
    // is open by now.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened < 0)
      return false;
    if (opened != fd) {  // cannot happen with the lower ones open; kept safe
      const int moved = ::dup2(opened, fd);
      ::close(opened);
      if (moved != fd)
        return false;
    }
  }
  return true;
}
