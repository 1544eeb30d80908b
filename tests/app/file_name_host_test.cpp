// Names from the front end that become paths: model names, history ids and
// upload names. One that is not a plain file name is refused by every command
// that takes it, and nothing on disk changes.
#include <filesystem>
#include <map>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using test_env::HostClient;
using test_env::Json;
using ::testing::StartsWith;

// A name passed as model name and as transcription id, and also as upload name when
// refused_as_upload is set.
struct HostileName {
    const char* label;
    std::string name;
    // Uploads keep only the text after the last "/": some names are plain there.
    bool refused_as_upload;
};

void PrintTo(const HostileName& c, std::ostream* os) { *os << c.label; }

// Every file and folder under `root`, with the files' contents.
std::map<std::string, std::string> tree(const fs::path& root)
{
    // Keyed by path relative to root, with folders marked `<folder>`. Two snapshots are therefore
    // equal only if no file or folder was added or removed and no file's contents changed.
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string relative = fs::relative(entry.path(), root).string();
        entries[relative] = entry.is_regular_file() ? test_env::read_text(entry.path()) : std::string("<folder>");
    }
    return entries;
}

class HostileNames : public ::testing::TestWithParam<HostileName> {
protected:
    void SetUp() override
    {
        // Two installed models, one history entry and one recorded audio file, so a name that
        // reached any of them would change the snapshot.
        for (const char* model : {"Small", "Mine"}) {
            fs::create_directories(models_dir() / model);
            test_env::write_text(models_dir() / model / (std::string(model) + ".bin"),
                                 "weights of " + std::string(model));
        }
        fs::create_directories(env.home() / ".whisper/transcriptions");
        test_env::write_text(env.home() / ".whisper/transcriptions/kept.json",
                             R"({"id":"kept","text":"t","model":"Small","timestamp":1,"audio_path":"/a.wav"})");
        fs::create_directories(env.tmp() / "lirra_audio");
        test_env::write_text(env.tmp() / "lirra_audio/recording_20250101_093000.wav", "audio");
    }
    fs::path models_dir() const { return env.home() / ".local/share/lirra/models"; }

    test_env::TempEnvironment env;
};

TEST_P(HostileNames, AreRefusedAndChangeNothing)
{
    const HostileName& c = GetParam();
    HostClient host(env);
    // Start-up is over (the registry saved) once a first command answers.
    ASSERT_EQ(host.call("get_installed_models")["ok"]["models"].size(), 2u);
    // Taken after start-up so that only the calls below can make a difference.
    const auto before = tree(env.root());

    struct NameCall {
        std::string command;
        Json args;
        std::string refusal;
    };
    // Each command that takes a name, with the prefix its refusal must start with.
    std::vector<NameCall> calls = {
        {"delete_model", {{"modelName", c.name}}, "Invalid model name: "},
        {"set_active_model", {{"modelName", c.name}}, "Invalid model name: "},
        {"download_model", {{"modelName", c.name}}, "Invalid model name: "},
        {"delete_transcription", {{"id", c.name}}, "Invalid transcription id: "},
    };
    // `../Mine` and `/etc` end in a plain name after the last slash, so they are left out of the
    // upload case.
    if (c.refused_as_upload)
        calls.push_back(
            {"transcribe_audio_file", {{"fileData", {82, 73, 70, 70}}, {"fileName", c.name}}, "Invalid file name: "});
    for (const NameCall& call : calls) {
        SCOPED_TRACE(call.command);
        Json answer = host.call(call.command, call.args);
        ASSERT_TRUE(answer.contains("err")) << answer;
        EXPECT_THAT(answer["err"].get<std::string>(), StartsWith(call.refusal));
    }

    // The whole tree, contents included, must be unchanged, and the model list and the history
    // must keep their sizes.
    EXPECT_EQ(tree(env.root()), before);
    EXPECT_EQ(host.call("get_installed_models")["ok"]["models"].size(), 2u);
    EXPECT_EQ(host.call("get_transcription_history")["ok"].size(), 1u);
}

// Names with an embedded NUL must be refused even when the part before the NUL is `..` or an
// existing model's name.
INSTANTIATE_TEST_SUITE_P(Commands, HostileNames,
                         ::testing::Values(HostileName{"DotDotThenNul", std::string("..\0", 3), true},
                                           HostileName{"ModelNameThenNul", std::string("Small\0x", 7), true},
                                           HostileName{"NulOnly", std::string("\0", 1), true},
                                           HostileName{"Empty", "", true}, HostileName{"Dot", ".", true},
                                           HostileName{"DotDot", "..", true}, HostileName{"UpTwice", "../..", true},
                                           HostileName{"TrailingSlash", "Small/", true},
                                           HostileName{"IntoAnotherModel", "../Mine", false},
                                           HostileName{"Absolute", "/etc", false}),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
