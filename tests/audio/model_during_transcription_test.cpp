// What a running transcription holds: its turn and the model's open file,
// not the model registry, which the page's commands need meanwhile (the
// commands through the host are in the dictation host tests).
#include <future>

#include <gtest/gtest.h>

#include "audio/audio_recorder.h"
#include "audio/conversion_wav_builder.h"
#include "audio/dictation_common.h"
#include "models/model_commands.h"
#include "models/model_manager.h"
#include "models/model_paths.h"
#include "support/test_env.h"
#include "support/tiny_model.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string tone_wav() { return test_wav::wav_file({1, 16000, 16}, test_wav::pcm16(test_wav::tone(16000, 16000))); }

TEST(ModelDuringTranscription, DeletingTheModelLeavesARunningTranscriptionWhole)
{
    test_env::TempEnvironment env;
    const fs::path models_dir = models::models_dir_for(env.home());
    const fs::path model_file = models_dir / "Test/Test.bin";
    fs::create_directories(model_file.parent_path());
    // Its decoding ends at once: the test is about reading the file.
    test_env::ModelShape quick;
    quick.ends_at_once = true;
    test_env::write_test_model(model_file, quick);
    models::ModelManager manager(models::LocalModelManager{
        models_dir.string(), {{"Test", model_file.string(), "bin", 1, std::nullopt, std::nullopt}}, "Test", {}});
    const fs::path wav = env.root() / "tone.wav";
    test_env::write_text(wav, tone_wav());
    // Declared first, so that it is waited for only once the model is let go.
    std::future<std::expected<std::string, std::string>> deleted;
    auto active = audio::lookup_active_model(manager);
    ASSERT_TRUE(active) << active.error();
    deleted = std::async(std::launch::async, [&] { return models::delete_model("Test", manager); });
    ASSERT_EQ(deleted.wait_for(30s), std::future_status::ready) << "the registry is free while the model is held";
    EXPECT_EQ(deleted.get(), "Model Test successfully deleted");
    EXPECT_FALSE(fs::exists(model_file.parent_path()));

    // The engine refuses a model it cannot read to its end.
    auto text = audio::AudioRecorder().transcribe(active->file, wav);
    EXPECT_TRUE(text) << text.error().display_text();
}

} // namespace
