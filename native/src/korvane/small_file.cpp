#include "korvane/small_file.h"

#include "base/file_descriptor.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

std::optional<std::string> read_small_regular_file(std::filesystem::path const& path, std::size_t max_bytes) noexcept
{
    try {
        // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the
        // type is then checked on what was opened, so a swap after a check
        // by name cannot slip another kind of file in.
        FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
        if (file.get() < 0)
            return std::nullopt;
        struct stat info { };
        if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
            return std::nullopt;
        if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > max_bytes)
            return std::nullopt;

        std::string text;
        text.reserve(static_cast<std::size_t>(info.st_size));
        char buffer[16 * 1024];
        while (true) {
            ssize_t got = ::read(file.get(), buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return std::nullopt;
            if (got == 0)
                return text;
            // The file may grow while it is read; the cap holds all the same.
            if (text.size() + static_cast<std::size_t>(got) > max_bytes)
                return std::nullopt;
            text.append(buffer, static_cast<std::size_t>(got));
        }
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace korvane
