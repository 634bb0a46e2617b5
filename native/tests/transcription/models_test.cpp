/*
 * Checks the catalogue of speech models, the parsing of model identifiers and hub origins, and how
 * a store reports and deletes the model folders under the app data folder. The folder tests share
 * a fixture with a temporary data folder, install tiny models there, then rename, spoil or rewrite
 * files and ask for the status again. The status check opens the files with the engine and leaves
 * a record beside them, so tests count the openings to tell a remembered result from a new one. A
 * new store per call shows what survives on disk; a store kept across calls also shows what it
 * holds in memory.
 */
#include "transcription/models.h"

#include "support/test_support.h"
#include "tests/transcription/speech_models_fixture.h"
#include "tests/transcription/speech_test_support.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>
#include <thread>

namespace korvane {
namespace {

using testing::FixedPaths;
using testing::TinyModels;

// Parent folders are made first because a file stream does not create them. The temporary stream
// closes at the end of its statement, so the file is complete on return.
void write_file(const std::filesystem::path& path, std::size_t bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

TEST(ModelCatalogue, ListsBothModelsWithTheirFiles)
{
    auto catalogue = model_catalogue();
    // Fatal on purpose: the lines below index both entries.
    ASSERT_EQ(catalogue.size(), 2u);
    EXPECT_EQ(catalogue[0].id, ModelId::ParakeetTdt06bV2);
    EXPECT_EQ(catalogue[0].label, "Parakeet TDT v2");
    EXPECT_EQ(catalogue[0].sublabel, "Best for English");
    EXPECT_EQ(catalogue[0].repository, "drelmund/parakeet-tdt-0.6b-v2-onnx");
    EXPECT_EQ(catalogue[1].id, ModelId::ParakeetTdt06bV3);
    EXPECT_EQ(catalogue[1].label, "Parakeet TDT v3");
    EXPECT_EQ(catalogue[1].sublabel, "Best for multilingual");
    EXPECT_EQ(catalogue[1].repository, "drelmund/parakeet-tdt-0.6b-v3-onnx");

    std::vector<std::string> names;
    std::uint64_t sizes = 0;
    for (const auto& file : catalogue[0].files) {
        names.emplace_back(file.name);
        sizes += file.size;
        EXPECT_TRUE(file.sha256.empty());
    }
    EXPECT_EQ(names,
        (std::vector<std::string> {
            "encoder-model.int8.onnx", "decoder_joint-model.int8.onnx", "nemo128.onnx", "vocab.txt" }));
    EXPECT_EQ(sizes, 658'100'000u);
    // The total is not the sum of the file sizes but 1'900'000 bytes more, so it is checked on its
    // own. It is also the number that the status row reports.
    EXPECT_EQ(catalogue[0].total_bytes, 660'000'000u);
    // Compares addresses, not contents: both entries must view the same list of files.
    EXPECT_EQ(catalogue[1].files.data(), catalogue[0].files.data());
}

TEST(ModelId, ReadsOnlyTheTwoIdentifiers)
{
    EXPECT_EQ(parse_model_id("parakeet-tdt-0.6b-v2"), ModelId::ParakeetTdt06bV2);
    EXPECT_EQ(parse_model_id("parakeet-tdt-0.6b-v3"), ModelId::ParakeetTdt06bV3);
    // Near misses: another number, other letter case, a leading space, a trailing character and a
    // path. The match has to be exact because an accepted identifier names a folder on disk.
    for (const char* other : { "", "parakeet-tdt-0.6b-v4", "Parakeet-TDT-0.6b-v2", " parakeet-tdt-0.6b-v2",
             "parakeet-tdt-0.6b-v2x", "parakeet-tdt-0.6b-v3/../v2" })
        EXPECT_FALSE(parse_model_id(other)) << other;
}

// Members are built in the order they are declared: m_paths needs m_data, and m_store needs
// m_paths, so they must not be reordered. GoogleTest makes a new fixture object for each test.
class ModelFolders : public ::testing::Test {
protected:
    std::filesystem::path m_data = testing::make_temp_dir("speech-models");
    FixedPaths m_paths { m_data };
    ModelStore m_store { m_paths, HubOrigin::hugging_face() };

    // Builds the expected path without asking the store, so that tests can change files on disk
    // independently of model_dir().
    std::filesystem::path folder(ModelId id) { return m_data / "speech-models" / std::string(model_id_name(id)); }
};

TEST_F(ModelFolders, ModelDirIsUnderTheDataFolder)
{
    auto dir = m_store.model_dir(ModelId::ParakeetTdt06bV3);
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, m_data / "speech-models" / "parakeet-tdt-0.6b-v3");
}

TEST_F(ModelFolders, ReadyOnlyWhenAllFourFilesExistAndOpen)
{
    auto v2 = folder(ModelId::ParakeetTdt06bV2);
    EXPECT_EQ(m_store.installed_status(ModelId::ParakeetTdt06bV2).state, "not-downloaded");
    TinyModels::install(m_data, ModelId::ParakeetTdt06bV2);
    // The renamed file keeps its contents, so only its missing name makes the model incomplete,
    // and renaming it back is enough for "ready" without a new install.
    std::filesystem::rename(v2 / "vocab.txt", v2 / "vocab.txt.partial");
    EXPECT_EQ(m_store.installed_status(ModelId::ParakeetTdt06bV2).state, "not-downloaded");
    std::filesystem::rename(v2 / "vocab.txt.partial", v2 / "vocab.txt");
    EXPECT_EQ(m_store.installed_status(ModelId::ParakeetTdt06bV2).state, "ready");
    EXPECT_EQ(m_store.installed_status(ModelId::ParakeetTdt06bV3).state, "not-downloaded");
}

// Files on disk that the engine never opened, as a model fetched by an older
// version has them: opened once at the status check, and removed when they do
// not open.
TEST_F(ModelFolders, FilesNeverOpenedAreOpenedOnceAtTheStatusCheck)
{
    constexpr ModelId v2 = ModelId::ParakeetTdt06bV2;
    int opened = 0;
    // Wraps the real opener: the files are truly opened, and the count shows how often.
    auto counted = [&](const std::filesystem::path& folder) {
        ++opened;
        return open_with_engine(folder);
    };
    // A new store for each call, as after a restart, so a result that is remembered can only have
    // come from disk.
    auto status = [&] {
        return ModelStore(m_paths, HubOrigin::hugging_face(), std::chrono::steady_clock::now, counted)
            .installed_status(v2);
    };
    TinyModels::install(m_data, v2);

    EXPECT_EQ(status().state, "ready");
    EXPECT_EQ(status().state, "ready");
    EXPECT_EQ(opened, 1) << "a second start opens nothing again";

    // A file changed since it was opened is opened again.
    std::ofstream(folder(v2) / "vocab.txt", std::ios::app) << "\n";
    // The added newline changes the file but leaves a vocabulary that still opens, so the state
    // stays "ready" while the count goes from 1 to 2.
    EXPECT_EQ(status().state, "ready");
    EXPECT_EQ(opened, 2);

    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> spoil;
        // Text that the problem message must contain, so that each case fails for its own reason
        // and not for another.
        const char* detail;
    };
    const std::vector<Case> cases {
        { "an encoder cut short",
            [](const std::filesystem::path& dir) {
                std::filesystem::resize_file(dir / "encoder-model.int8.onnx", 600);
            },
            "encoder-model.int8.onnx" },
        { "a vocabulary cut before its blank token",
            [](const std::filesystem::path& dir) {
                // Leaves a well-formed vocabulary of two tokens, numbered 0 and 1, with no blank
                // among them.
                std::ofstream(dir / "vocab.txt", std::ios::trunc) << "<unk> 0\na 1\n";
            },
            "Missing <blk> token in vocabulary" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelStore store(m_paths, HubOrigin::hugging_face());
        TinyModels::install(m_data, v2);
        // The intact files are accepted first, so the next check has to notice the change by
        // itself instead of meeting the files for the first time.
        ASSERT_EQ(store.installed_status(v2).state, "ready");
        c.spoil(folder(v2));

        ModelStatusView view = store.installed_status(v2);
        EXPECT_EQ(view.state, "not-downloaded");
        ASSERT_TRUE(view.problem);
        EXPECT_THAT(*view.problem,
            ::testing::AllOf(::testing::StartsWith("The model's files could not be opened ("),
                ::testing::HasSubstr(c.detail),
                ::testing::EndsWith("), so they were removed. Download the model again.")));
        EXPECT_EQ(nlohmann::json::parse(write_record(view))["problem"], *view.problem);
        // One bad file costs the whole model: all the listed files are gone, including those that
        // were intact.
        for (const auto& file : model_info(v2).files)
            EXPECT_FALSE(std::filesystem::exists(folder(v2) / std::string(file.name))) << file.name;
        // The files are already gone here, so the same words can only come from the store's
        // memory. The new store on the next line still finds the model missing.
        EXPECT_EQ(store.installed_status(v2).problem, view.problem);
        EXPECT_EQ(ModelStore(m_paths, HubOrigin::hugging_face()).installed_status(v2).state, "not-downloaded");
        // Deleting the model ends the words too.
        ASSERT_TRUE(store.delete_model(v2));
        EXPECT_FALSE(store.installed_status(v2).problem);
    }
}

// Gives the inode change time in nanoseconds since the epoch: 2 s and 5 ns become 2'000'000'005.
// The cast comes before the multiplication so that it is done in 64 bits. A failed stat gives -1,
// which is below any stamp after the epoch and so never passes for a later one. Unlike the
// modification time, this stamp cannot be put back through last_write_time().
std::int64_t change_time(const std::filesystem::path& path)
{
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0)
        return -1;
    return static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec;
}

// The kernel stamps change times from a coarse clock: waits until a file
// written now gets a later stamp than `file` has, so that a rewrite made next
// differs from it in that stamp whatever the machine's speed.
void wait_for_a_later_change_time(const std::filesystem::path& file)
{
    // Two levels up is the folder that holds the model folders, so the probe adds nothing to the
    // model's own folder.
    const auto probe = file.parent_path().parent_path() / "clock-probe";
    const std::int64_t before = change_time(file);
    // At least 10 seconds of sleeping in all (100'000 times 100 microseconds) before giving up.
    // FAIL() returns without a value, so the function has to be void.
    for (int tries = 0; tries < 100'000; ++tries) {
        std::ofstream(probe, std::ios::trunc) << tries;
        if (change_time(probe) > before)
            return;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    FAIL() << "the change time never moved past " << before;
}

// A file rewritten in place by garbage of its own size, as a disk tool or a
// bad copy leaves it: the status check sees it and opens the files again,
// even when the modification time was put back as well.
TEST_F(ModelFolders, AFileReplacedInPlaceByOneOfTheSameSizeIsOpenedAgain)
{
    constexpr ModelId v2 = ModelId::ParakeetTdt06bV2;
    // Four files, each with a new and a restored modification time, make eight rounds. Each round
    // has its own store, counter and install, since the round before ends with the files removed.
    for (const auto& file : model_info(v2).files) {
        for (bool time_put_back : { false, true }) {
            const std::string name(file.name);
            SCOPED_TRACE(name + (time_put_back ? ", its time put back" : ", with a new time"));
            int opened = 0;
            ModelStore store(m_paths, HubOrigin::hugging_face(), std::chrono::steady_clock::now,
                [&](const std::filesystem::path& dir) {
                    ++opened;
                    return open_with_engine(dir);
                });
            const auto path = TinyModels::install(m_data, v2) / name;
            // An hour back, so that the rewrite's own time differs from it.
            const auto earlier = std::filesystem::last_write_time(path) - std::chrono::hours(1);
            // Set before the first status check, so that the accepted files already carry this
            // time and restoring it later gives an exact match.
            std::filesystem::last_write_time(path, earlier);
            ASSERT_EQ(store.installed_status(v2).state, "ready");
            ASSERT_EQ(opened, 1);

            // With size and modification time both equal, the change time is all that is left to
            // tell the files apart, so it must have moved on. In the other round the modification
            // time differs by about an hour.
            if (time_put_back)
                wait_for_a_later_change_time(path);
            const auto size = std::filesystem::file_size(path);
            {
                // Opening for both input and output overwrites the bytes without truncating or
                // replacing the file. The block closes the stream, so everything is written before
                // the size is compared and the time restored.
                std::fstream rewrite(path, std::ios::in | std::ios::out | std::ios::binary);
                rewrite << std::string(size, 'x');
            }
            ASSERT_EQ(std::filesystem::file_size(path), size);
            if (time_put_back)
                std::filesystem::last_write_time(path, earlier);

            ModelStatusView view = store.installed_status(v2);
            EXPECT_EQ(opened, 2);
            EXPECT_EQ(view.state, "not-downloaded");
            ASSERT_TRUE(view.problem);
            EXPECT_THAT(*view.problem, ::testing::StartsWith("The model's files could not be opened ("));
            EXPECT_FALSE(std::filesystem::exists(path));
        }
    }
}

// A record in a shape this version does not read, such as an older
// version's (without the change times) or one cut short, vouches for nothing:
// the files are opened again and the record rewritten.
TEST_F(ModelFolders, ARecordThatDoesNotReadIsTreatedAsUnverified)
{
    constexpr ModelId v2 = ModelId::ParakeetTdt06bV2;
    const auto record = folder(v2) / ".verified";
    // Reads the bytes unchanged, so that two records can be compared exactly.
    auto read = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    };
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> rewrite;
    };
    // The first case is valid JSON that lacks one field per file; the other two are not JSON at
    // all. Each must lead to the same result.
    const std::vector<Case> cases {
        { "an older version's",
            [](const std::string& today) {
                auto older = nlohmann::json::parse(today);
                for (auto& file : older["files"])
                    file.erase("changed");
                return older.dump();
            } },
        { "one cut short", [](const std::string& today) { return today.substr(0, today.size() / 2); } },
        { "not a record at all", [](const std::string&) { return std::string("not a record"); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int opened = 0;
        auto status = [&] {
            return ModelStore(m_paths, HubOrigin::hugging_face(), std::chrono::steady_clock::now,
                [&](const std::filesystem::path& dir) {
                    ++opened;
                    return open_with_engine(dir);
                })
                .installed_status(v2);
        };
        TinyModels::install(m_data, v2);
        ASSERT_EQ(status().state, "ready");
        // Kept from before the record is spoiled. The model files are not touched afterwards, so
        // the rewritten record must equal it byte for byte.
        const std::string today = read(record);
        std::ofstream(record, std::ios::binary | std::ios::trunc) << c.rewrite(today);

        EXPECT_EQ(status().state, "ready");
        EXPECT_EQ(opened, 2);
        EXPECT_EQ(read(record), today);
        // Shows that the rewritten record is accepted: the count stays at 2.
        EXPECT_EQ(status().state, "ready");
        EXPECT_EQ(opened, 2);
        // Takes the record away too, so that the next case starts with files that were never
        // opened.
        std::filesystem::remove_all(folder(v2));
    }
}

TEST_F(ModelFolders, StatusRowIsFilledFromTheCatalogue)
{
    ModelStatusView view = m_store.installed_status(ModelId::ParakeetTdt06bV3);
    // Compared as text, which fixes the order of the fields as well. A missing progress is written
    // as null, while a missing problem is left out altogether.
    EXPECT_EQ(write_record(view),
        R"({"id":"parakeet-tdt-0.6b-v3","label":"Parakeet TDT v3","sublabel":"Best for multilingual",)"
        R"("state":"not-downloaded","progress":null,"totalBytes":660000000})");
    // JSON has no text for a progress that is not a number.
    for (float progress : { 0.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() }) {
        view.progress = progress;
        // 0.5 must come back as a number; NaN and infinity must come back as null, which is what a
        // default json value is.
        EXPECT_EQ(nlohmann::json::parse(write_record(view))["progress"],
            std::isfinite(progress) ? nlohmann::json(progress) : nlohmann::json())
            << progress;
    }
}

TEST_F(ModelFolders, DeleteRemovesTheFolderAndToleratesAMissingOne)
{
    // Nothing has been installed yet, so this deletes a folder that does not exist, and that
    // counts as success.
    EXPECT_TRUE(m_store.delete_model(ModelId::ParakeetTdt06bV2));
    write_file(folder(ModelId::ParakeetTdt06bV2) / "vocab.txt", 10);
    write_file(folder(ModelId::ParakeetTdt06bV3) / "vocab.txt", 10);
    EXPECT_TRUE(m_store.delete_model(ModelId::ParakeetTdt06bV2));
    EXPECT_FALSE(std::filesystem::exists(folder(ModelId::ParakeetTdt06bV2)));
    EXPECT_TRUE(std::filesystem::exists(folder(ModelId::ParakeetTdt06bV3)));
}

TEST_F(ModelFolders, DeleteFailureIsAModelError)
{
    // A folder name longer than any file system takes: the deletion fails
    // for every user, root included, where a folder without write permission
    // would not.
    FixedPaths unnamable { m_data / std::string(300, 'n') };
    // An overlong name is a different error from a missing folder, which deletion accepts, so the
    // failure does reach the caller.
    ModelStore store(unnamable, HubOrigin::hugging_face());
    auto deleted = store.delete_model(ModelId::ParakeetTdt06bV2);
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().code, "modelError");
    // rfind with position 0 can match only at the start, so a result of 0 means "starts with". The
    // rest of the message is left open.
    EXPECT_EQ(deleted.error().message.rfind("Failed to delete model dir: ", 0), 0u) << deleted.error().message;
}

TEST(ModelFoldersWithoutDataDir, NothingIsReadyAndNothingCanBeDone)
{
    // An empty path means that there is no data folder. The status then reads "not-downloaded",
    // while model_dir() and delete_model() give the same error.
    FixedPaths paths { std::filesystem::path() };
    ModelStore store(paths, HubOrigin::hugging_face());
    auto dir = store.model_dir(ModelId::ParakeetTdt06bV2);
    ASSERT_FALSE(dir);
    EXPECT_EQ(dir.error().code, "modelError");
    EXPECT_EQ(dir.error().message.rfind("Could not resolve app data dir: ", 0), 0u);
    EXPECT_EQ(store.installed_status(ModelId::ParakeetTdt06bV2).state, "not-downloaded");
    EXPECT_EQ(store.installed_status(ModelId::ParakeetTdt06bV3).state, "not-downloaded");
    EXPECT_EQ(store.delete_model(ModelId::ParakeetTdt06bV2).error(), dir.error());
}

struct OriginCase {
    const char* text;
    const char* origin; // null: refused
};

// GoogleTest finds this by the namespace of OriginCase and uses it to show the case's text when it
// describes a parameter.
void PrintTo(const OriginCase& c, std::ostream* out)
{
    *out << testing::printed(c.text);
}

class HubOrigins : public ::testing::TestWithParam<OriginCase> { };

TEST_P(HubOrigins, AcceptsHttpsAndLoopbackHttpOnly)
{
    const auto& c = GetParam();
    auto parsed = HubOrigin::parse(c.text);
    // Returns early because a refused text has no origin to compare. The parsed text is streamed
    // only when the expectation fails, that is, when there is one.
    if (!c.origin) {
        EXPECT_FALSE(parsed) << parsed->text();
        return;
    }
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->text(), c.origin);
}

INSTANTIATE_TEST_SUITE_P(Texts, HubOrigins,
    ::testing::Values(OriginCase { "https://huggingface.co", "https://huggingface.co" },
        OriginCase { "https://HuggingFace.co/", "https://huggingface.co" },
        OriginCase { "https://mirror.example:8443", "https://mirror.example:8443" },
        OriginCase { "http://127.0.0.1:8080", "http://127.0.0.1:8080" },
        OriginCase { "http://127.1.2.3", "http://127.1.2.3" },
        OriginCase { "http://localhost:9000/", "http://localhost:9000" },
        OriginCase { "http://[::1]:9000", "http://[::1]:9000" }, OriginCase { "http://huggingface.co", nullptr },
        OriginCase { "http://128.0.0.1", nullptr }, OriginCase { "http://localhost.example.com", nullptr },
        OriginCase { "ftp://huggingface.co", nullptr }, OriginCase { "https://huggingface.co/models", nullptr },
        OriginCase { "https://user@huggingface.co", nullptr }, OriginCase { "https://huggingface.co/?x=1", nullptr },
        OriginCase { "huggingface.co", nullptr }, OriginCase { "", nullptr }));

} // namespace
} // namespace korvane
