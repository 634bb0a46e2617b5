#pragma once

#include "support/test_support.h"
#include "tests/engine/scripted_model.h"
#include "transcription/model_id.h"

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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

    // The scripted model's files as a hub serves them, by catalogue name. The
    // two smallest are grown past the download's 1024-byte floor without
    // changing what they hold; the decoder is grown to about `decoder_bytes`
    // when asked, so that a cut inside it passes every check but opening.
    static std::map<std::string, std::string> served_files(std::size_t decoder_bytes = 0)
    {
        std::map<std::string, std::string> files;
        for (const char* name : { "encoder-model.int8.onnx", "decoder_joint-model.int8.onnx", "nemo128.onnx" })
            files[name] = read(scripted() / name);
        files["nemo128.onnx"] = grown_graph(files["nemo128.onnx"], 2048);
        if (decoder_bytes)
            files["decoder_joint-model.int8.onnx"] = grown_graph(files["decoder_joint-model.int8.onnx"], decoder_bytes);
        // A line without a space holds no token.
        files["vocab.txt"] = read(scripted() / "vocab.txt") + "\n" + std::string(1100, '#') + "\n";
        return files;
    }

private:
    static std::string read(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    }

    // Appends a field the graph's reader skips (number 1000, bytes), so the
    // file still opens as the same graph.
    static std::string grown_graph(std::string graph, std::size_t bytes)
    {
        std::size_t filler = bytes > graph.size() + 8 ? bytes - graph.size() - 8 : 1;
        graph += "\xC2\x3E";
        for (std::size_t rest = filler;; rest >>= 7) {
            unsigned char low = rest & 0x7f;
            if (rest < 0x80) {
                graph.push_back(static_cast<char>(low));
                break;
            }
            graph.push_back(static_cast<char>(low | 0x80));
        }
        graph.append(filler, 'p');
        return graph;
    }
};

} // namespace korvane::testing
