/*
 * Keeps speech models on disk and decides when one is ready. A model's file sizes and times are
 * captured, the engine opens the folder, and the captured list is saved as a record that later
 * checks compare with the disk. Downloading, deleting and opening first claim the model in
 * m_operations; a second operation on the same model fails at once with a busy error instead of
 * waiting. m_operations_mutex guards that map and m_problems, and is not held while files are
 * fetched or opened.
 */
#include "transcription/models.h"

#include "engine/onnx/parakeet.h"
#include "transcription/model_download.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <system_error>

namespace korvane {

namespace {

// Both catalogue entries point at this list, so a change affects both models. Its order also sets
// the order of the saved record, which is compared element by element.
constexpr std::array<SpeechModelFile, 4> model_files { {
    { "encoder-model.int8.onnx", "", 652'000'000 },
    { "decoder_joint-model.int8.onnx", "", 4'000'000 },
    { "nemo128.onnx", "", 2'000'000 },
    { "vocab.txt", "", 100'000 },
} };

// The first entry doubles as the fallback of model_info. The file sizes above add up to
// 658,100,000 while total_bytes says 660,000,000; the total is for display, so the two need not
// agree.
constexpr std::array<SpeechModelInfo, 2> catalogue { {
    { "Parakeet TDT v2", "Best for English", "drelmund/parakeet-tdt-0.6b-v2-onnx", model_files, 660'000'000,
        ModelId::ParakeetTdt06bV2 },
    { "Parakeet TDT v3", "Best for multilingual", "drelmund/parakeet-tdt-0.6b-v3-onnx", model_files, 660'000'000,
        ModelId::ParakeetTdt06bV3 },
} };

// Beside the files: what the engine opened, so a file replaced or cut since
// is opened again before the model is ready. A record without a field of
// today's (one an older version wrote) does not read, so its files are opened
// again too.
constexpr const char* opened_record_name = ".verified";

struct OpenedFile {
    std::string name;
    std::uint64_t size { 0 };
    std::int64_t modified { 0 };
    // The inode's change time: a copy tool or `touch` can put the modification
    // time back after rewriting a file, but nothing sets this one.
    std::int64_t changed { 0 };

    friend bool operator==(const OpenedFile&, const OpenedFile&) = default;

    static constexpr std::string_view record_name = "OpenedFile";
    static constexpr auto fields = std::tuple {
        field(&OpenedFile::name, "name"),
        field(&OpenedFile::size, "size"),
        field(&OpenedFile::modified, "modified"),
        field(&OpenedFile::changed, "changed"),
    };
};

struct OpenedFiles {
    std::vector<OpenedFile> files;

    friend bool operator==(const OpenedFiles&, const OpenedFiles&) = default;

    static constexpr std::string_view record_name = "OpenedFiles";
    static constexpr auto fields = std::tuple {
        field(&OpenedFiles::files, "files"),
    };
};

// Joins both parts into one integer for the record: 2 s and 5 ns become 2,000,000,005.
std::int64_t nanoseconds(const timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The model's files as they are on disk; none when one is missing.
std::optional<OpenedFiles> files_on_disk(const std::filesystem::path& folder, const SpeechModelInfo& info)
{
    OpenedFiles found;
    for (const auto& file : info.files) {
        const auto path = folder / std::string(file.name);
        // stat follows symbolic links, so a link to a regular file counts as present; a directory
        // of that name does not.
        struct stat status { };
        if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            return std::nullopt;
        found.files.push_back({ std::string(file.name), static_cast<std::uint64_t>(status.st_size),
            nanoseconds(status.st_mtim), nanoseconds(status.st_ctim) });
    }
    return found;
}

std::optional<OpenedFiles> read_opened_record(const std::filesystem::path& folder)
{
    std::ifstream in(folder / opened_record_name, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    auto record = decode_record_text<OpenedFiles>(text);
    if (!record)
        return std::nullopt;
    return std::move(*record);
}

// A record that cannot be written only costs another opening at the next check.
void write_opened_record(const std::filesystem::path& folder, const OpenedFiles& files)
{
    std::ofstream(folder / opened_record_name, std::ios::binary | std::ios::trunc) << write_record(files);
}

void remove_opened_record(const std::filesystem::path& folder)
{
    std::error_code ignored;
    std::filesystem::remove(folder / opened_record_name, ignored);
}

void remove_model_files(const std::filesystem::path& folder, const SpeechModelInfo& info)
{
    // The record goes first, so an interruption partway leaves nothing vouching for the files that
    // remain.
    remove_opened_record(folder);
    std::error_code ignored;
    for (const auto& file : info.files) {
        std::filesystem::remove(folder / std::string(file.name), ignored);
        std::filesystem::remove(folder / (std::string(file.name) + ".partial"), ignored);
    }
}

std::string not_opened_text(const std::string& detail)
{
    return "The model's files could not be opened (" + detail + "), so they were removed. Download the model again.";
}

} // namespace

Result<void, std::string> open_with_engine(const std::filesystem::path& folder)
{
    auto model = engine::ParakeetModel::load(folder, engine::Quantization::Int8);
    if (!model)
        return model.error().display();
    return {};
}

std::span<const SpeechModelInfo> model_catalogue()
{
    return catalogue;
}

const SpeechModelInfo& model_info(ModelId id)
{
    for (const auto& info : catalogue) {
        if (info.id == id)
            return info;
    }
    // Reached for an id without a row. The rows are static, so callers may keep the reference.
    return catalogue.front();
}

// Holds a model folder for one operation; released on every path.
class ModelStore::Claim {
public:
    // Construct this only after claim() has succeeded: the constructor claims nothing, and the
    // destructor erases whatever operation is listed for the id, even another caller's.
    Claim(ModelStore& store, ModelId id)
        : m_store(store)
        , m_id(id)
    {
    }
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    ~Claim() { m_store.release(m_id); }

private:
    ModelStore& m_store;
    ModelId m_id;
};

ModelStore::ModelStore(const PathService& paths, HubOrigin hub, SteadyClock clock, ModelOpener opener)
    : m_paths(paths)
    , m_hub(std::move(hub))
    , m_clock(std::move(clock))
    , m_opener(std::move(opener))
{
}

Result<std::filesystem::path, TranscriptionError> ModelStore::model_dir(ModelId id) const
{
    std::filesystem::path data_dir = m_paths.app_data_dir();
    // A relative folder would land wherever the process happens to run.
    if (data_dir.empty() || data_dir.is_relative())
        return TranscriptionError::model("Could not resolve app data dir: no absolute application data folder");
    return data_dir / "speech-models" / std::string(model_id_name(id));
}

// Starts from a not-downloaded view and turns it ready only at the end, so each early return means
// not ready. Without a matching record the call blocks while the engine opens the files.
ModelStatusView ModelStore::installed_status(ModelId id)
{
    const SpeechModelInfo& info = model_info(id);
    ModelStatusView view { id, std::string(info.label), std::string(info.sublabel), "not-downloaded", std::nullopt,
        info.total_bytes, problem(id) };
    auto folder = model_dir(id);
    if (!folder)
        return view;
    auto present = files_on_disk(*folder, info);
    if (!present)
        return view;
    if (read_opened_record(*folder) != present) {
        // Files never opened: opened here, once, unless a download or
        // deletion holds the folder; until then they are not ready.
        std::lock_guard opening(m_status_open_mutex);
        if (!claim(id, Operation::Open))
            return view;
        // Declared after `opening`, so it is destroyed first and the folder is released before the
        // next waiting check tries to claim it. In the other order that check could find the model
        // still claimed and report it as not ready.
        Claim held(*this, id);
        // open_files reads the record again, so a check that waited while another one opened the
        // files returns without a second opening.
        auto opened = open_files(*folder, info);
        if (!opened) {
            set_problem(id, opened.error());
            view.problem = opened.error();
            return view;
        }
        set_problem(id, std::nullopt);
    }
    view.state = "ready";
    view.problem.reset();
    return view;
}

// Both callers hold the model's claim, which keeps this store's downloads and deletions away from
// the files during the opening.
Result<void, std::string> ModelStore::open_files(const std::filesystem::path& folder, const SpeechModelInfo& info)
{
    // Taken before the engine runs, and this same snapshot is what gets recorded. If a file
    // changes during the opening, the record does not match the disk at the next check and the
    // files are opened again.
    auto present = files_on_disk(folder, info);
    if (!present)
        return std::string("A file of the model went missing before it could be opened. Download the model again.");
    if (read_opened_record(folder) == present)
        return {};
    auto opened = m_opener(folder);
    if (!opened) {
        remove_model_files(folder, info);
        return not_opened_text(opened.error());
    }
    write_opened_record(folder, *present);
    return {};
}

void ModelStore::load_failed(ModelId id, const std::string& detail)
{
    auto folder = model_dir(id);
    if (!folder)
        return;
    // The files stay and no claim is taken. Without the record the next status check opens them
    // again, and its outcome replaces or clears the problem stored here.
    remove_opened_record(*folder);
    set_problem(id, "The model could not be loaded (" + detail + "). Download the model again.");
}

void ModelStore::set_problem(ModelId id, std::optional<std::string> problem)
{
    std::lock_guard lock(m_operations_mutex);
    if (problem)
        m_problems[id] = std::move(*problem);
    else
        m_problems.erase(id);
}

std::optional<std::string> ModelStore::problem(ModelId id)
{
    std::lock_guard lock(m_operations_mutex);
    auto found = m_problems.find(id);
    if (found == m_problems.end())
        return std::nullopt;
    return found->second;
}

// Lists the operation if the model is idle. Models are independent, so one may download while the
// other is deleted. On failure nothing is listed, and the caller must not create a Claim.
Result<void, TranscriptionError> ModelStore::claim(ModelId id, Operation operation)
{
    std::lock_guard lock(m_operations_mutex);
    auto running = m_operations.find(id);
    if (running == m_operations.end()) {
        m_operations.emplace(id, operation);
        return {};
    }
    std::string name(model_id_name(id));
    if (running->second == Operation::Open)
        return TranscriptionError::busy("Model " + name + " is being opened");
    if (running->second == Operation::Delete)
        return TranscriptionError::busy("Model " + name + " is being deleted");
    if (operation == Operation::Download)
        return TranscriptionError::busy("Download of " + name + " already in progress");
    // Here a download is running and the new operation is Delete or Open. The wording suits
    // Delete; installed_status, which asks for Open, discards the text.
    return TranscriptionError::busy("Cannot delete " + name + " while it is downloading");
}

void ModelStore::release(ModelId id)
{
    std::lock_guard lock(m_operations_mutex);
    m_operations.erase(id);
}

Result<void, TranscriptionError> ModelStore::download_model(ModelId id, EventSink& events)
{
    // Two downloads of one folder would truncate each other's partial files.
    if (auto claimed = claim(id, Operation::Download); !claimed)
        return claimed.error();
    Claim held(*this, id);

    auto folder = model_dir(id);
    if (!folder)
        return folder.error();
    const SpeechModelInfo& info = model_info(id);
    DownloadPlan plan { id, *folder, m_hub.text() + "/" + std::string(info.repository) + "/resolve/main/", info.files,
        m_hub.is_plain_http() };
    // Cleared before fetching, so a failed transfer is returned to the caller without a stored
    // problem, while a failed opening stores one below for later status checks.
    set_problem(id, std::nullopt);
    if (auto fetched = download_model_files(plan, events, m_clock); !fetched)
        return fetched.error();
    // A host that closes early without a length looks like a finished file;
    // only opening the files tells them apart.
    if (auto opened = open_files(*folder, info); !opened) {
        set_problem(id, opened.error());
        return TranscriptionError::download(opened.error());
    }
    return {};
}

Result<void, TranscriptionError> ModelStore::delete_model(ModelId id)
{
    if (auto claimed = claim(id, Operation::Delete); !claimed)
        return claimed.error();
    Claim held(*this, id);

    auto folder = model_dir(id);
    if (!folder)
        return folder.error();
    set_problem(id, std::nullopt);
    std::error_code error;
    // An absent folder gives false with a clear error, which counts as success. If the lookup
    // itself failed, control goes on to remove_all, which sets `error` afresh.
    if (!std::filesystem::exists(*folder, error) && !error)
        return {};
    std::filesystem::remove_all(*folder, error);
    if (error)
        return TranscriptionError::model("Failed to delete model dir: " + error.message());
    return {};
}

} // namespace korvane
