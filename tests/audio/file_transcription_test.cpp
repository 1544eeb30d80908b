// transcribe_audio_file in this process: its temporary files, the model
// lookup, the history record and every way it can fail.

#include <algorithm>
#include <chrono>
#include <future>
#include <regex>
#include <thread>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/conversion_wav_builder.h"
#include "audio/dictation_fixture.h"
#include "audio/file_transcription.h"
#include "audio/history.h"
#include "audio/temp_audio.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The unique part of an upload's file names.
const std::string uuid = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";

TEST(UploadNames, OnlyTheLastPartOfTheNameIsUsed)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"memo.m4a", "memo.m4a"},
        {"../memo.m4a", "memo.m4a"},
        {"../../etc/passwd", "passwd"},
        {"/abs/path/x.wav", "x.wav"},
        {"a/b/", ""},
        {"", ""},
        {"..", ".."},
        {"dir\\name.wav", "dir\\name.wav"},
    };
    for (const auto& [name, part] : cases)
        EXPECT_EQ(audio::file_name_part(name), part) << name;

    auto paths = audio::upload_paths("/t/lirra_audio", "20250314_091502", "u1", "memo.m4a");
    EXPECT_EQ(paths.input, "/t/lirra_audio/input_20250314_091502_u1_memo.m4a");
    EXPECT_EQ(paths.output, "/t/lirra_audio/converted_20250314_091502_u1.wav");
    // Whatever the name, the copy lies directly in the folder.
    for (const char* name : {"../memo.m4a", "..", "a/b/", "/x/../y"})
        EXPECT_EQ(audio::upload_paths("/t/lirra_audio", "s", "u", name).input.parent_path(), "/t/lirra_audio") << name;
}

class FileTranscription : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto manager = models.lock();
        manager->installed_models = {{"Test", dictation_test::test_model_path().string(), "bin", 1, {}, {}}};
        manager->active_model = "Test";
    }

    static std::vector<std::uint8_t> tone_wav()
    {
        std::string wav = test_wav::wav_file({1, 16000, 16}, test_wav::pcm16(test_wav::tone(16000, 16000)));
        return {wav.begin(), wav.end()};
    }

    std::expected<std::string, std::string> transcribe(const std::vector<std::uint8_t>& bytes, const std::string& name)
    {
        test_env::CapturedOutput out(test_env::CapturedOutput::Stream::Stdout);
        return audio::transcribe_audio_file(bytes, name, models);
    }

    fs::path lirra_audio() const { return env.tmp() / "lirra_audio"; }
    std::vector<std::string> lirra_audio_files() const
    {
        std::vector<std::string> files;
        if (fs::exists(lirra_audio()))
            for (const auto& entry : fs::directory_iterator(lirra_audio()))
                files.push_back(entry.path().filename().string());
        std::sort(files.begin(), files.end());
        return files;
    }

    test_env::TempEnvironment env;
    models::ModelManager models;
};

TEST_F(FileTranscription, SuccessStoresTheRecordAndRemovesBothFiles)
{
    const std::string before = audio::local_time_stamp();
    auto text = transcribe(tone_wav(), "memo.m4a");
    const std::string after = audio::local_time_stamp();
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_THAT(*text, ::testing::MatchesRegex("[a-z]+( +[a-z]+)*"));
    EXPECT_THAT(lirra_audio_files(), IsEmpty());

    auto history = audio::get_transcription_history();
    ASSERT_TRUE(history.has_value()) << history.error();
    ASSERT_EQ(history->size(), 1u);
    EXPECT_EQ(history->front().text, *text);
    EXPECT_EQ(history->front().model, "Test");
    // The record keeps the converted file's path, stamped with the local time.
    std::smatch stamp;
    const std::string path = history->front().audio_path;
    ASSERT_TRUE(
        std::regex_match(path, stamp, std::regex(".*/lirra_audio/converted_(\\d{8}_\\d{6})_" + uuid + "\\.wav")))
        << path;
    EXPECT_EQ(fs::path(path).parent_path(), lirra_audio());
    EXPECT_GE(stamp[1].str(), before);
    EXPECT_LE(stamp[1].str(), after);
}

TEST_F(FileTranscription, FailuresAndTheFilesTheyLeave)
{
    const fs::path not_a_model = env.root() / "not-a-model.bin";
    test_env::write_text(not_a_model, "not a model");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::uint8_t> bytes;
        std::string error_start;
        bool files_left;
    };
    const std::vector<Case> cases = {
        {"no active model", [this] { models.lock()->active_model.reset(); }, tone_wav(), "Aucun modèle actif", true},
        {"active model not installed", [this] { models.lock()->active_model = "Large"; }, tone_wav(),
         "Modèle 'Large' introuvable", true},
        {"bytes the converter refuses",
         [] {},
         {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'},
         "Erreur lors de la conversion audio: ",
         false},
        {"transcription fails", [&] { models.lock()->installed_models[0].path = not_a_model.string(); }, tone_wav(),
         "Erreur lors de la transcription: Whisper error: InitError", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.arrange();
        auto text = transcribe(c.bytes, "../memo.m4a");
        ASSERT_FALSE(text.has_value());
        EXPECT_THAT(text.error(), StartsWith(c.error_start));
        auto files = lirra_audio_files();
        if (c.files_left) {
            // Both names carry the same stamp and unique part; the copy is
            // the bytes as sent.
            ASSERT_EQ(files.size(), 2u);
            std::smatch stamp;
            ASSERT_TRUE(std::regex_match(files[0], stamp, std::regex("converted_(\\d{8}_\\d{6}_" + uuid + ")\\.wav")));
            EXPECT_EQ(files[1], "input_" + stamp[1].str() + "_memo.m4a");
            std::string copy = test_env::read_text(lirra_audio() / files[1]);
            EXPECT_EQ(std::vector<std::uint8_t>(copy.begin(), copy.end()), c.bytes);
        } else {
            EXPECT_THAT(files, IsEmpty());
        }
        fs::remove_all(lirra_audio());
        fs::remove_all(env.home() / ".whisper");
    }
    // Nothing was written beside lirra_audio, where "../" would have led.
    EXPECT_THAT(lirra_audio_files(), IsEmpty());
    EXPECT_FALSE(fs::exists(env.tmp() / "memo.m4a"));
    EXPECT_FALSE(fs::exists(env.root() / "memo.m4a"));
}

// The record is a copy on the side: with no place to store it (a file where
// its folder should be, which not even root can write into), the text is the
// result all the same, both files go, and the failure is printed, naming the
// record's file.
TEST_F(FileTranscription, ARecordThatCannotBeStoredStillGivesTheText)
{
    auto expected = transcribe(tone_wav(), "memo.m4a");
    ASSERT_TRUE(expected.has_value()) << expected.error();
    fs::remove_all(env.home() / ".whisper");
    fs::create_directories(env.home() / ".whisper");
    test_env::write_text(env.home() / ".whisper" / "transcriptions", "");

    test_env::CapturedOutput err(test_env::CapturedOutput::Stream::Stderr);
    auto text = transcribe(tone_wav(), "memo.m4a");
    const std::string printed = err.finish();
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, *expected);
    EXPECT_THAT(lirra_audio_files(), IsEmpty());
    const auto failures = dictation_test::lines_with(printed, {"history record"});
    ASSERT_EQ(failures.size(), 1u) << printed;
    EXPECT_THAT(failures[0], ::testing::MatchesRegex("Failed to save the history record "
                                                     + (env.home() / ".whisper" / "transcriptions").string() + "/"
                                                     + uuid + "\\.json: Not a directory \\(os error 20\\)"));
}

// An upload far shorter than the engine's first window is padded with
// silence: the engine hears too little to say anything, and says so without
// reading past the audio.
TEST_F(FileTranscription, AFewSamplesGiveAnEmptyText)
{
    std::string wav = test_wav::wav_file({1, 16000, 16}, test_wav::pcm16(test_wav::tone(33, 16000)));
    auto text = transcribe({wav.begin(), wav.end()}, "click.wav");
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, "");
    EXPECT_THAT(lirra_audio_files(), IsEmpty());
}

TEST_F(FileTranscription, UploadsWithinOneSecondKeepTheirOwnFiles)
{
    const std::vector<std::uint8_t> bytes = tone_wav();
    auto count_converted = [this] {
        auto files = lirra_audio_files();
        return std::ranges::count_if(files, [](const std::string& name) { return name.starts_with("converted_"); });
    };
    // Both start early in one second, so their time stamps are the same.
    while (std::chrono::system_clock::now().time_since_epoch() % std::chrono::seconds(1) > 300ms)
        std::this_thread::sleep_for(5ms);
    std::vector<std::expected<std::string, std::string>> results;
    std::ptrdiff_t converted = 0;
    {
        test_env::CapturedOutput out(test_env::CapturedOutput::Stream::Stdout);
        std::vector<std::future<std::expected<std::string, std::string>>> uploads;
        {
            // Both copies and conversions are made while their model lookups wait here.
            auto held = models.lock();
            for (int i = 0; i < 2; ++i)
                uploads.push_back(std::async(std::launch::async,
                                             [&] { return audio::transcribe_audio_file(bytes, "memo.wav", models); }));
            // ffmpeg may take long on a busy machine.
            for (auto deadline = std::chrono::steady_clock::now() + 90s;
                 count_converted() < 2 && std::chrono::steady_clock::now() < deadline;)
                std::this_thread::sleep_for(5ms);
            converted = count_converted();
        }
        for (auto& upload : uploads)
            results.push_back(upload.get());
    }

    EXPECT_EQ(converted, 2) << "each upload converts into a file of its own";
    for (const auto& text : results)
        EXPECT_TRUE(text.has_value()) << text.error();
    auto history = audio::get_transcription_history();
    ASSERT_TRUE(history.has_value()) << history.error();
    ASSERT_EQ(history->size(), 2u);
    EXPECT_NE((*history)[0].audio_path, (*history)[1].audio_path);
    EXPECT_THAT(lirra_audio_files(), IsEmpty());
}

TEST_F(FileTranscription, FailuresBeforeTheConversion)
{
    // The folder cannot be made.
    test_env::write_text(lirra_audio(), "a file in the folder's place");
    auto blocked = transcribe(tone_wav(), "memo.m4a");
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(blocked.error(), "Refused the temporary folder " + lirra_audio().string() + ": it is not a folder");
    fs::remove(lirra_audio());

    // A name the system cannot take: nothing is written, not even the folder.
    for (const std::string& name : {std::string("memo\0.wav", 9), std::string("dir/"), std::string("a/..")}) {
        auto refused = transcribe(tone_wav(), name);
        ASSERT_FALSE(refused.has_value());
        EXPECT_THAT(refused.error(), StartsWith("Invalid file name: "));
        EXPECT_FALSE(fs::exists(lirra_audio()));
    }

    // The copy cannot be written.
    fs::create_directories(lirra_audio());
    fs::permissions(lirra_audio(), fs::perms::owner_read | fs::perms::owner_exec);
    if (::access(lirra_audio().c_str(), W_OK) != 0) {
        auto unwritable = transcribe(tone_wav(), "memo.m4a");
        ASSERT_FALSE(unwritable.has_value());
        EXPECT_EQ(unwritable.error(), "Permission denied (os error 13)");
    }
    fs::permissions(lirra_audio(), fs::perms::owner_all);
}

} // namespace
