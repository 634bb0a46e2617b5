#pragma once

namespace korvane {

// The one owner of a POSIX file descriptor (a file, a socket): closed when
// dropped or replaced, so no path forgets it and none closes it twice.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) noexcept
        : m_fd(fd)
    {
    }
    FileDescriptor(FileDescriptor&& other) noexcept
        : m_fd(other.release())
    {
    }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    FileDescriptor(FileDescriptor const&) = delete;
    FileDescriptor& operator=(FileDescriptor const&) = delete;
    ~FileDescriptor() { close(); }

    int get() const noexcept { return m_fd; }
    bool is_open() const noexcept { return m_fd >= 0; }

    // Takes `fd`, closing the one held before.
    void reset(int fd = -1) noexcept;
    // Gives the descriptor up without closing it.
    int release() noexcept;
    // Closes now and says how: 0, or -1 with errno set. A file just written
    // checks this, since a delayed write error is only reported by close.
    int close() noexcept;

private:
    int m_fd { -1 };
};

} // namespace korvane
