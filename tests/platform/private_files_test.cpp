// The user's own files and folders: private from the moment they exist, and
// an atomic write that is on the disk, folder entry included, when it says so.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/atomic_file.h"
#include "platform/files/private_files.h"
#include "support/file_modes.h"
#include "support/sync_log.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

// Runs one atomic write of data to target under syncs_during and returns the sync records
// observed. A failed write fails the test, but the records are still returned.
std::vector<test_env::SyncRecord> syncs_of_write(const fs::path& target, std::string_view data)
{
    return test_env::syncs_during(target, [&] {
        auto written = platform::write_file_atomically(target, data);
        EXPECT_TRUE(written.has_value()) << written.error();
    });
}

// usual_mask is declared before env, so the umask is set before the temporary environment is built
// and restored after it is torn down.
class UsualMask : public ::testing::Test {
protected:
    test_env::ScopedUmask usual_mask;
    test_env::TempEnvironment env;
};

TEST(AtomicFile, TheFileIsSyncedBeforeTheRenameAndItsFolderAfter)
{
    test_env::TempEnvironment env;
    fs::path target = env.home() / "settings" / "config.json";
    fs::create_directories(target.parent_path());
    test_env::write_text(target, "old");

    std::vector<test_env::SyncRecord> syncs = syncs_of_write(target, "new");

    // The folder is compared in canonical form, so a symbolic link in the temporary path cannot
    // make the comparison miss.
    fs::path folder = fs::canonical(target.parent_path());
    // The file sync is the first record for an entry inside the folder, and the folder sync is the
    // first for the folder itself. watched_text is what the target held at that sync, so "old"
    // means the new file was synced before the rename and "new" means the folder was synced after
    // it.
    auto file_sync = std::ranges::find_if(syncs, [&](const test_env::SyncRecord& sync) {
        return sync.path.parent_path() == folder && sync.path != folder;
    });
    auto folder_sync =
        std::ranges::find_if(syncs, [&](const test_env::SyncRecord& sync) { return sync.path == folder; });
    ASSERT_NE(file_sync, syncs.end()) << "the new file was not synced";
    EXPECT_EQ(file_sync->watched_text, "old") << "the file is synced before it replaces the old one";
    ASSERT_NE(folder_sync, syncs.end()) << "the folder was not synced after the rename";
    EXPECT_EQ(folder_sync->watched_text, "new") << "the folder is synced once the new name is in it";
}

TEST_F(UsualMask, AtomicWritesArePrivateAlsoOverAFileReadableByAll)
{
    fs::path fresh = env.home() / "fresh.json";
    ASSERT_TRUE(platform::write_file_atomically(fresh, "{}"));
    EXPECT_EQ(test_env::mode_of(fresh), 0600u);

    // An existing target at 0644 must still end at 0600 with the new content, so the write does
    // not inherit the old file's mode.
    fs::path loose = env.home() / "loose.json";
    test_env::write_text(loose, "old");
    ::chmod(loose.c_str(), 0644);
    ASSERT_TRUE(platform::write_file_atomically(loose, "new"));
    EXPECT_EQ(test_env::mode_of(loose), 0600u);
    EXPECT_EQ(test_env::read_text(loose), "new");
}

TEST_F(UsualMask, PrivateFoldersAreMadeWithEveryMissingParent)
{
    fs::path existing = env.home() / "shared";
    fs::create_directory(existing);
    ::chmod(existing.c_str(), 0755);
    fs::path deepest = existing / "a" / "b" / "c";

    std::error_code error;
    // deepest / "" leaves a trailing separator on the path. The call must still make a, b and c,
    // each 0700, and return true because something was made.
    EXPECT_TRUE(platform::create_private_folders(deepest / "", error));
    ASSERT_FALSE(error) << error.message();
    for (const fs::path& made : {existing / "a", existing / "a" / "b", deepest})
        EXPECT_EQ(test_env::mode_of(made), 0700u) << made;
    EXPECT_EQ(test_env::mode_of(existing), 0755u) << "a folder that was there keeps its mode";

    EXPECT_FALSE(platform::create_private_folders(deepest, error)) << "nothing new to make";
    EXPECT_FALSE(error) << error.message();
}

TEST_F(UsualMask, PrivateFoldersRelativeToTheCurrentFolder)
{
    fs::path saved = fs::current_path();
    fs::current_path(env.home());
    std::error_code error;
    // The relative path resolves against the current folder just set. The old current folder is
    // restored before any check, so a failure cannot leave the process elsewhere.
    bool made = platform::create_private_folders("relative/inner", error);
    fs::current_path(saved);
    EXPECT_TRUE(made);
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(test_env::mode_of(env.home() / "relative"), 0700u);
    EXPECT_EQ(test_env::mode_of(env.home() / "relative/inner"), 0700u);
}

TEST_F(UsualMask, AFileInTheWayIsTheSystemsError)
{
    test_env::write_text(env.home() / "plain", "");
    std::error_code error;
    // A plain file at the path, or in the place of one of its parents, gives false with
    // not_a_directory in error.
    EXPECT_FALSE(platform::create_private_folders(env.home() / "plain", error));
    EXPECT_EQ(error, std::errc::not_a_directory);
    EXPECT_FALSE(platform::create_private_folders(env.home() / "plain" / "below", error));
    EXPECT_EQ(error, std::errc::not_a_directory);
}

TEST_F(UsualMask, PrivateFileIsCreatedForTheUserAlone)
{
    fs::path path = env.home() / "model.bin.part";
    // The flags are passed through to the open. The 0600 expected afterwards holds under this
    // fixture's umask.
    int fd = platform::open_private_file(path, O_WRONLY | O_EXCL);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ::close(fd);
    EXPECT_EQ(test_env::mode_of(path), 0600u);
    EXPECT_LT(platform::open_private_file(path, O_WRONLY | O_EXCL), 0) << "O_EXCL is kept";
    EXPECT_EQ(errno, EEXIST);
}

} // namespace
