/*
 * Fills a temporary file, sets its mode, closes it and renames it into place; a failure after its
 * creation removes it and leaves the target untouched.
 */
#include "lib/files/atomic_file.h"

#include "base/file_descriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

bool write_file_atomically(std::filesystem::path const& path, std::string_view content)
{
    std::string temp = path.string() + ".XXXXXX";
    FileDescriptor file(::mkstemp(temp.data()));
    if (!file.is_open())
        return false;
    bool ok = true;
    // A write may take fewer bytes than asked, so each pass resumes after those already written.
    for (size_t written = 0; ok && written < content.size();) {
        ssize_t n = ::write(file.get(), content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        written += n > 0 ? size_t(n) : 0;
    }
    // mkstemp creates 0600; give the file the usual mode under the umask.
    mode_t mask = ::umask(0);
    ::umask(mask);
    // With a umask of 022 this gives 0644.
    ok = ok && ::fchmod(file.get(), 0666 & ~mask) == 0;
    // close() stands first so that it runs even after an earlier failure.
    ok = file.close() == 0 && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temp.c_str());
    return false;
}

} // namespace korvane
