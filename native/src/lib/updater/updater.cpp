/*
 * Turns an update manifest into an offer for the configured target and, on request, swaps the
 * offered package in for the configured executable. check_for_update builds the UpdateInfo;
 * download_and_install checks key, signature and trusted comment first, then streams the package
 * into a StagedFile, verifies the file on disk and renames it over the executable. Updater joins
 * the two through m_pending, so a check must have found an update before an install can start. Its
 * mutex guards m_pending and m_installing and is not held during network or disk work.
 */
#include "lib/updater/updater.h"

#include "base/file_descriptor.h"
#include "base/url.h"
#include "lib/updater/http_fetch.h"
#include "lib/updater/minisign.h"
#include "lib/updater/update_manifest.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::updater {

namespace {

std::string user_agent(UpdaterConfig const& config)
{
    return "korvane-updater/" + config.current_version;
}

std::string system_error(std::string const& what)
{
    return what + ": " + std::strerror(errno);
}

// The last segment of the package URL's path: the name the package was signed under.
std::string package_file_name(std::string_view url)
{
    auto parsed = parse_url(url);
    std::string_view path = parsed ? std::string_view(parsed->path) : url;
    // Without a slash, rfind answers npos and npos + 1 wraps to 0, so the whole text is the name.
    // A path ending in a slash gives an empty name.
    return std::string(path.substr(path.rfind('/') + 1));
}

// The value of `name:` among the trusted comment's fields (separated by tabs
// or spaces); none when the field is missing or given twice.
std::optional<std::string_view> trusted_field(std::string_view comment, std::string_view name)
{
    std::optional<std::string_view> found;
    std::size_t start = 0;
    // The bound is inclusive because start may equal the size, where substr still gives an empty
    // field. For "file:a\tversion:1" (16 characters) the fields end at 6 and 16, then start
    // becomes 17 and the loop stops.
    while (start <= comment.size()) {
        std::size_t end = comment.find_first_of(" \t", start);
        if (end == std::string_view::npos)
            end = comment.size();
        std::string_view field = comment.substr(start, end - start);
        // The size test keeps the index of the colon in range, and the colon test stops
        // "filename:x" from matching "file". A bare "file:" counts as present with an empty value.
        if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == ':') {
            if (found)
                return std::nullopt;
            found = field.substr(name.size() + 1);
        }
        start = end + 1;
    }
    return found;
}

// The signed trusted comment names the package and its version, so a validly
// signed older package cannot be offered under a newer version or another name.
Result<void, std::string> check_trusted_comment(std::string_view comment, UpdateInfo const& update)
{
    auto file = trusted_field(comment, "file");
    if (!file || *file != package_file_name(update.url))
        return std::string("Update signature does not name the offered package.");
    // This compares text, not semantic versions: check_for_update fills update.version from
    // to_string(), so the signed field must be spelled exactly that way.
    auto version = trusted_field(comment, "version");
    if (!version || *version != update.version)
        return std::string("Update signature is not for version " + update.version + ".");
    return {};
}

std::optional<std::string> decode_base64_text(std::string_view text)
{
    auto bytes = decode_base64(text);
    if (!bytes)
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// A download in the executable's own folder, so that the final rename stays on
// one file system and is atomic. Removed on destruction unless released.
class StagedFile {
public:
    static Result<std::unique_ptr<StagedFile>, std::string> create(std::filesystem::path const& next_to)
    {
        // For /opt/korvane/korvane the pattern is /opt/korvane/.korvane.update-XXXXXX. mkstemp
        // overwrites the six X in place, so afterwards pattern holds the real path of the created
        // file.
        auto pattern = (next_to.parent_path() / ("." + next_to.filename().string() + ".update-XXXXXX")).string();
        FileDescriptor created(::mkstemp(pattern.data()));
        if (!created.is_open())
            return system_error("Unable to stage the update next to " + next_to.string());
        std::FILE* file = ::fdopen(created.get(), "wb");
        if (!file) {
            // The message is built before the cleanup, because closing and unlinking may change
            // errno.
            auto failure = system_error("Unable to stage the update");
            created.reset();
            ::unlink(pattern.c_str());
            return failure;
        }
        // The stream owns the descriptor from here.
        created.release();
        // The constructor is private, so std::make_unique cannot call it.
        return std::unique_ptr<StagedFile>(new StagedFile(pattern, file));
    }

    ~StagedFile()
    {
        // After finish_writing the stream is already closed and this does nothing; on an earlier
        // failure it closes the stream before the file is unlinked.
        close();
        if (!m_released)
            ::unlink(m_path.c_str());
    }

    std::FILE* file() const { return m_file; }
    std::filesystem::path const& path() const { return m_path; }

    // Call this once, after the last write: it leaves m_file null. fflush must come before fsync,
    // since fsync only covers data that has already left the stream's buffer. The stream is closed
    // even when syncing failed, and a failing fclose counts as a failed write too.
    Result<void, std::string> finish_writing()
    {
        bool synced = ::fflush(m_file) == 0 && ::fsync(::fileno(m_file)) == 0;
        bool closed = close();
        if (!synced || !closed)
            return system_error("Unable to write the update download");
        return {};
    }

    void release() { m_released = true; }

private:
    StagedFile(std::filesystem::path path, std::FILE* file)
        : m_path(std::move(path))
        , m_file(file)
    {
    }

    bool close()
    {
        if (!m_file)
            return true;
        bool ok = std::fclose(m_file) == 0;
        m_file = nullptr;
        return ok;
    }

    std::filesystem::path m_path;
    std::FILE* m_file { nullptr };
    bool m_released { false };
};

// The permissions are set before the rename, so the executable's path never shows the narrow mode
// mkstemp gives a file. A failure up to and including the rename leaves the old executable in
// place. Once it succeeds the staged path no longer names the file, so ownership is released at
// once; a failed directory sync is not reported, as the new file is already installed.
Result<void, std::string> replace_executable(StagedFile& staged, std::filesystem::path const& executable)
{
    struct stat current { };
    if (::stat(executable.c_str(), &current) != 0)
        return system_error("Unable to read " + executable.string());
    // The new file takes the old one's permissions, so it stays executable.
    if (::chmod(staged.path().c_str(), current.st_mode & 07777) != 0)
        return system_error("Unable to set the update's permissions");
    if (::rename(staged.path().c_str(), executable.c_str()) != 0)
        return system_error("Unable to replace " + executable.string());
    staged.release();
    // Make the rename itself durable.
    FileDescriptor directory(::open(executable.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.is_open())
        ::fsync(directory.get());
    return {};
}

} // namespace

UpdateInfoView update_info_view(UpdateInfo const& info)
{
    return { info.version, info.current_version, info.notes, info.date };
}

Result<std::optional<UpdateInfo>, std::string> check_for_update(UpdaterConfig const& config)
{
    auto current = SemanticVersion::parse(config.current_version);
    if (!current)
        return "Current version \"" + config.current_version + "\" is not a semantic version.";

    FetchOptions options;
    options.user_agent = user_agent(config);
    options.timeout_ms = config.manifest_timeout_ms;
    options.max_bytes = config.max_manifest_bytes;
    auto fetched = fetch_text(config.endpoint, options);
    if (!fetched)
        return fetched.error();
    if (fetched->status == 204)
        return std::optional<UpdateInfo> {};
    if (fetched->status != 200)
        return "Update manifest request answered HTTP status " + std::to_string(fetched->status) + ".";

    auto manifest = parse_update_manifest(fetched->body);
    if (!manifest)
        return manifest.error();
    // Compared before the platform lookup, so a manifest without a package for this target is an
    // error only when its version is higher than the running one.
    if (manifest->version <= *current)
        return std::optional<UpdateInfo> {};

    auto package = manifest->platforms.find(config.target);
    if (package == manifest->platforms.end())
        return "Update manifest has no package for " + config.target + ".";
    return std::optional<UpdateInfo> { UpdateInfo {
        manifest->version.to_string(),
        config.current_version,
        manifest->notes,
        manifest->pub_date,
        package->second.url,
        package->second.signature,
    } };
}

Result<void, std::string> download_and_install(UpdaterConfig const& config, UpdateInfo const& update)
{
    // Both halves of the check are read before anything is downloaded: without a
    // usable key or signature nothing could ever be installed.
    auto key_text = decode_base64_text(config.public_key);
    if (!key_text)
        return std::string("Update public key is not valid base64.");
    auto key = parse_minisign_public_key(*key_text);
    if (!key)
        return key.error();
    if (update.signature.empty())
        return std::string("Update package is not signed.");
    auto signature_text = decode_base64_text(update.signature);
    if (!signature_text)
        return std::string("Update signature is not valid base64.");
    auto signature = parse_minisign_signature(*signature_text);
    if (!signature)
        return signature.error();
    // The key id only tells which key the signature claims; the package's content is checked
    // against the key by verify_minisign_file below.
    if (signature->key_id != key->key_id)
        return std::string("Update was signed with a different key.");
    if (auto bound = check_trusted_comment(signature->trusted_comment, update); !bound)
        return bound;
    if (config.executable.empty())
        return std::string("Unable to find the installed executable.");

    auto staged = StagedFile::create(config.executable);
    if (!staged)
        return staged.error();
    // Only the size is limited from the configuration here. The manifest's timeout is not applied,
    // as a package may be far larger than a manifest; timeout_ms keeps its FetchOptions default.
    FetchOptions options;
    options.user_agent = user_agent(config);
    options.max_bytes = config.max_package_bytes;
    if (auto fetched = fetch_to_file(update.url, (*staged)->file(), options); !fetched)
        return fetched.error();
    if (auto written = (*staged)->finish_writing(); !written)
        return written.error();
    // Verification reads the staged file by its path, so it must follow finish_writing, which
    // pushes the last buffered bytes out and closes the stream.
    if (auto verified = verify_minisign_file(*key, *signature, (*staged)->path()); !verified)
        return verified.error();
    return replace_executable(**staged, config.executable);
}

// The restarter is kept by reference and must outlive this object.
Updater::Updater(UpdaterConfig config, AppRestarter& restarter)
    : m_config(std::move(config))
    , m_restarter(restarter)
{
}

Result<std::optional<UpdateInfo>, std::string> Updater::check()
{
    // The request runs without the lock, so an install may begin meanwhile. In that case the
    // caller still gets the result, but m_pending is left to the running install. A successful
    // check that finds no update stores an empty value and so clears an earlier offer.
    auto found = check_for_update(m_config);
    std::lock_guard lock(m_mutex);
    if (m_installing)
        return found;
    // A failed check leaves nothing to install: what an earlier check found
    // may be what the server no longer offers.
    if (found)
        m_pending = *found;
    else
        m_pending.reset();
    return found;
}

Result<void, std::string> Updater::download_and_install()
{
    UpdateInfo update;
    {
        // Testing and setting m_installing under one lock keeps two callers from both starting an
        // install. The update is copied out because the download runs unlocked.
        std::lock_guard lock(m_mutex);
        if (m_installing)
            return std::string("An update is already being installed.");
        if (!m_pending)
            return std::string("No update to install; check for one first.");
        update = *m_pending;
        m_installing = true;
    }
    // The qualified name is needed: inside the class, the member function of the same name hides
    // the free one.
    auto installed = korvane::updater::download_and_install(m_config, update);
    std::lock_guard lock(m_mutex);
    m_installing = false;
    // After a failure m_pending stays, so the install can be tried again without a new check.
    if (installed)
        m_pending.reset();
    return installed;
}

Result<void, std::string> Updater::restart()
{
    return m_restarter.restart();
}

} // namespace korvane::updater
