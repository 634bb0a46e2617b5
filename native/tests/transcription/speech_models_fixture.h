#pragma once

#include "support/test_support.h"
#include "transcription/model_id.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace korvane::testing {

// The scripted tiny models of scripts/make_test_models.py, generated once per
// test process, and installed into a data folder under a catalogue model id.
class TinyModels {
public:
    static const std::filesystem::path& generated()
    {
        static const std::filesystem::path folder = [] {
            auto out = make_temp_dir("speech-tiny-models");
            std::string command = "/usr/bin/python3 '" + std::string(KORVANE_REPO_ROOT)
                + "/scripts/make_test_models.py' '" + out.string() + "'";
            if (std::system(command.c_str()) != 0)
                ADD_FAILURE() << "could not generate the test models: " << command;
            return out;
        }();
        return folder;
    }

    static std::filesystem::path scripted() { return generated() / "parakeet-scripted"; }
    static std::filesystem::path variants() { return generated() / "parakeet-variants"; }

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

}
