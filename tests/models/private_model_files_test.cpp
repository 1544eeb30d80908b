// Model files, the folders they lie in and the file a download is written
// into are the user's own from their creation, and a finished download is on
// the disk, its name included, before it counts as installed.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "models/model_manager.h"
#include "models/partial_file.h"
#include "support/file_modes.h"
#include "support/sync_log.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

class PrivateModelFiles : public ::testing::Test {
protected:
    test_env::ScopedUmask usual_mask;
    test_env::TempEnvironment env;
};

TEST_F(PrivateModelFiles, TheRegistryFoldersAreMadeForTheUserAlone)
{
    test_env::CapturedOutput out(test_env::CapturedOutput::Stream::Stdout);
    models::init_model_manager_at(env.home());
    out.finish();
    for (const char* folder : {".local", ".local/share", ".local/share/lirra", ".local/share/lirra/models"})
        EXPECT_EQ(test_env::mode_of(env.home() / folder), 0700u) << folder;
}

TEST_F(PrivateModelFiles, ADownloadedFileIsPrivateAndSyncedWithItsFolder)
{
    const fs::path folder = env.home() / "Small";
    fs::create_directory(folder);
    const fs::path target = folder / "Small.bin";

    auto file = models::PartialFile::create(target);
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(test_env::mode_of(file->temporary_path()), 0600u) << "private while it is written";
    ASSERT_TRUE(file->write("model bytes"));
    auto syncs = test_env::syncs_during(target, [&] {
        auto committed = file->commit();
        EXPECT_TRUE(committed.has_value()) << committed.error();
    });

    EXPECT_EQ(test_env::mode_of(target), 0600u);
    EXPECT_EQ(test_env::read_text(target), "model bytes");
    const fs::path real_folder = fs::canonical(folder);
    auto folder_sync =
        std::ranges::find_if(syncs, [&](const test_env::SyncRecord& sync) { return sync.path == real_folder; });
    ASSERT_NE(folder_sync, syncs.end()) << "the folder was not synced after the rename";
    EXPECT_EQ(folder_sync->watched_text, "model bytes");
}

} // namespace
