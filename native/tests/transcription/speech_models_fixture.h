#pragma once

#include "support/test_support.h"
#include "tests/engine/scripted_model.h"
#include "transcription/model_id.h"

#include <filesystem>
#include <string>

namespace korvane::testing {

// The scripted tiny models of scripts/make_test_models.py, which the build
// generates for the speech tests, installed into a data folder under a
// catalogue model id.
class TinyModels {
public:
    static std::filesystem::path scripted() { return engine::testing::test_models_dir() / "parakeet-scripted"; }
    static std::filesystem::path variants() { return engine::testing::test_models_dir() / "parakeet-variants"; }

    // Copies the scripted model to <data>/speech-models/<id>; returns that folder.
    static std::filesystem::path install(const std::filesystem::path& data_dir, ModelId id)
    {
        auto folder = data_dir / "speech-models" / std::string(model_id_name(id));
        std::filesystem::create_directories(folder);
        std::filesystem::copy(scripted(), folder,
            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        return folder;
    }
};

} // namespace korvane::testing
