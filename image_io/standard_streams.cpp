// SPDX-License-Identifier: GPL-3.0-or-later
// See standard_streams.h.
#include "image_io/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

#include <cerrno>

namespace nimbrel::cli {
namespace {

bool closedAtStart[3] = {false, false, false};

}  // namespace

void NoteClosedStandardStreams() {
    for (int fd = 0; fd < 3; ++fd) {
#ifdef _WIN32
        // A Windows program started without the stream has no handle behind the number (-1, or
        // -2 where it has no console).
        if (::_get_osfhandle(fd) >= 0)
            continue;
        closedAtStart[fd] = true;
        const int null = ::open("NUL", (fd == 0 ? O_RDONLY : O_WRONLY) | O_BINARY);
#else
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        closedAtStart[fd] = true;
        // open() takes the lowest free number: this one.
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
#endif
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

bool StandardStreamClosed(int fd) {
    return fd >= 0 && fd < 3 && closedAtStart[fd];
}

}  // namespace nimbrel::cli
