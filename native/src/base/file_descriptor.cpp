#include "base/file_descriptor.h"

#include <unistd.h>
#include <utility>

namespace korvane {

void FileDescriptor::reset(int fd) noexcept
{
    close();
    m_fd = fd;
}

int FileDescriptor::release() noexcept
{
    return std::exchange(m_fd, -1);
}

int FileDescriptor::close() noexcept
{
    if (m_fd < 0)
        return 0;
    // Linux frees the descriptor even when close fails, EINTR included, so it
    // is never closed again.
    return ::close(release());
}

} // namespace korvane
