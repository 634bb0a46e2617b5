/*
 * Checks FileDescriptor's ownership on real pipes by asking the kernel which numbers are still
 * open. The numbers are copied out first, because an owner that has given up its descriptor can no
 * longer name it.
 */
#include "base/file_descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace korvane {
namespace {

// F_GETFD only reads the descriptor's flags, and it fails when the number is not open, so asking
// changes nothing.
bool is_open_in_process(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

struct Pipe {
    Pipe() { EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0); }
    int ends[2] { -1, -1 };
};

TEST(FileDescriptor, ClosesWhatItOwnsExactlyOnce)
{
    Pipe pipe;
    int read_end = pipe.ends[0];
    int write_end = pipe.ends[1];
    {
        FileDescriptor first(read_end);
        FileDescriptor second(std::move(first));
        EXPECT_FALSE(first.is_open());
        EXPECT_EQ(second.get(), read_end);

        FileDescriptor third(write_end);
        // Taking another descriptor closes the one held before.
        third = std::move(second);
        EXPECT_FALSE(is_open_in_process(write_end));
        EXPECT_TRUE(is_open_in_process(read_end));
    }
    // The read end went from first through second to third, so it is third's destructor that
    // closes it here.
    EXPECT_FALSE(is_open_in_process(read_end));
}

TEST(FileDescriptor, ReleaseHandsOverAndCloseReportsTheResult)
{
    Pipe pipe;
    int released = -1;
    {
        FileDescriptor owner(pipe.ends[0]);
        released = owner.release();
        EXPECT_FALSE(owner.is_open());
    }
    // The emptied owner has been destroyed by now and must have left the number open.
    EXPECT_TRUE(is_open_in_process(released));
    ::close(released);

    FileDescriptor writer(pipe.ends[1]);
    EXPECT_EQ(writer.close(), 0);
    EXPECT_FALSE(writer.is_open());
    EXPECT_FALSE(is_open_in_process(pipe.ends[1]));
    // Closing again is a no-op rather than a close of whatever took the number.
    EXPECT_EQ(writer.close(), 0);
}

} // namespace
} // namespace korvane
