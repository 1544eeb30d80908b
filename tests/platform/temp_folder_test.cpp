// The per-user temporary folder: which folder it is, the private folders made
// in it and the files created there.
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/files/temp_folder.h"
#include "support/file_modes.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

using test_env::ScopedVariable;

// Uses lstat, so a symbolic link is described itself and not its target. A failed call fails the
// test and returns a zeroed struct.
struct stat lstat_of(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

using test_env::mode_of;

// One temp_dir case. nullopt unsets the variable and a string sets it, possibly to empty. expected
// is the folder temp_dir must return.
struct TempDirCase {
    const char* name;
    std::optional<std::string> tmpdir;
    std::optional<std::string> runtime_dir;
    std::string expected;
};

void PrintTo(const TempDirCase& c, std::ostream* os) { *os << c.name; }

class TempDirChoice : public ::testing::TestWithParam<TempDirCase> {};

TEST_P(TempDirChoice, TmpdirThenTheRuntimeFolderThenOneOfOurOwnInTmp)
{
    const TempDirCase& c = GetParam();
    // Both variables are changed only for the scope of this case.
    ScopedVariable tmpdir("TMPDIR", c.tmpdir);
    ScopedVariable runtime("XDG_RUNTIME_DIR", c.runtime_dir);
    EXPECT_EQ(platform::temp_dir(), fs::path(c.expected));
}

// The fallback when neither variable gives a folder: a name under /tmp ending in the effective
// user id, so each user gets their own.
const std::string own_fallback = "/tmp/lirra-" + std::to_string(::geteuid());

INSTANTIATE_TEST_SUITE_P(
    Cases, TempDirChoice,
    ::testing::Values(TempDirCase{"TmpdirWins", "/var/tmp/mine", "/run/user/1000", "/var/tmp/mine"},
                      TempDirCase{"RuntimeFolderWithoutTmpdir", std::nullopt, "/run/user/1000", "/run/user/1000"},
                      TempDirCase{"EmptyTmpdirCountsAsUnset", "", "/run/user/1000", "/run/user/1000"},
                      TempDirCase{"NeitherGivesAFolderOfOurOwn", std::nullopt, std::nullopt, own_fallback},
                      TempDirCase{"EmptyRuntimeFolderCountsAsUnset", std::nullopt, "", own_fallback}),
    [](const auto& info) { return std::string(info.param.name); });

class PrivateTempFolder : public ::testing::Test {
protected:
    // The folder private_temp_folder must return for the name used below, directly under the
    // environment's temporary folder.
    fs::path folder() const { return env.tmp() / "lirra_audio"; }
    test_env::TempEnvironment env;
};

TEST_F(PrivateTempFolder, MissingOrLooseFoldersOfOursEndUpPrivate)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> arrange;
    };
    const Case cases[] = {
        {"missing", [](const fs::path&) {}},
        {"ours, readable by all",
         [](const fs::path& path) {
             fs::create_directory(path);
             ::chmod(path.c_str(), 0755);
             test_env::write_text(path / "kept.wav", "x");
         }},
        {"ours, writable by all",
         [](const fs::path& path) {
             fs::create_directory(path);
             ::chmod(path.c_str(), 01777);
         }},
    };
    // With the umask cleared, a result of 0700 can only come from the code under test setting the
    // mode, not from the mask.
    const mode_t old_mask = ::umask(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from no folder at all, so nothing carries over from the case before.
        fs::remove_all(folder());
        c.arrange(folder());
        auto made = platform::private_temp_folder("lirra_audio");
        ASSERT_TRUE(made.has_value()) << made.error();
        EXPECT_EQ(*made, folder());
        struct stat info = lstat_of(folder());
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        // The folder must end as a real directory with mode exactly 0700, so the sticky bit of the
        // 01777 case is cleared too, and it must be owned by the effective user.
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_EQ(info.st_uid, ::geteuid());
    }
    ::umask(old_mask);
    EXPECT_EQ(test_env::read_text(folder() / "kept.wav"), "") << "an existing folder is kept, not emptied";
}

TEST_F(PrivateTempFolder, FoldersThatAreNotOursOrNotFoldersAreRefusedUntouched)
{
    // A 0755 folder of the test's own, used as a link target, to check that a refusal leaves it
    // alone.
    const fs::path elsewhere = env.root() / "elsewhere";
    fs::create_directory(elsewhere);
    ::chmod(elsewhere.c_str(), 0755);
    struct Case {
        const char* name;
        std::function<bool(const fs::path&)> arrange; // false: cannot be arranged here
        std::string why;
        fs::path untouched;
    };
    const Case cases[] = {
        {"symbolic link to a folder of ours",
         [&](const fs::path& path) {
             fs::create_directory_symlink(elsewhere, path);
             return true;
         },
         "it is a symbolic link", elsewhere},
        {"dangling symbolic link",
         [&](const fs::path& path) {
             fs::create_symlink(env.root() / "nothing", path);
             return true;
         },
         "it is a symbolic link",
         {}},
        {"a file",
         [](const fs::path& path) {
             test_env::write_text(path, "x");
             return true;
         },
         "it is not a folder",
         {}},
        {"another user's folder",
         [](const fs::path& path) {
             fs::create_directory(path);
             ::chmod(path.c_str(), 0755);
             // chown to another owner only succeeds with root rights. When it fails, the case is
             // reported as not checked and skipped.
             return ::chown(path.c_str(), 65534, 65534) == 0;
         },
         "it belongs to another user",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        if (!c.arrange(folder())) {
            std::cout << "not checked here: " << c.name << " (giving a folder away needs root)\n";
            continue;
        }
        // The path is lstat'ed before and after, so a link is compared as itself; a refusal must
        // change neither its mode nor its owner.
        const struct stat before = lstat_of(folder());
        auto made = platform::private_temp_folder("lirra_audio");
        ASSERT_FALSE(made.has_value());
        // The error gives the full folder path and then the reason, in this fixed form.
        EXPECT_EQ(made.error(), "Refused the temporary folder " + folder().string() + ": " + c.why);
        const struct stat after = lstat_of(folder());
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        // Only the link to a folder has a target to check; an empty path means there is none.
        if (!c.untouched.empty()) {
            EXPECT_EQ(mode_of(c.untouched), 0755u);
        }
    }
}

TEST_F(PrivateTempFolder, TheSystemsErrorWhenTheFolderCannotBeMade)
{
    // TMPDIR names a folder whose parent does not exist, so making the folder fails and the
    // system's error text is passed on.
    ScopedVariable tmpdir("TMPDIR", (env.root() / "no" / "such").string());
    auto made = platform::private_temp_folder("lirra_audio");
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error(), "No such file or directory (os error 2)");
}

TEST(PrivateFile, CreatedForTheUserAloneWithoutFollowingLinks)
{
    test_env::TempEnvironment env;
    // A file that a planted link may point at. It is rewritten every round and must never change.
    const fs::path victim = env.root() / "victim.txt";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> arrange;
    };
    const Case cases[] = {
        {"new", [](const fs::path&) {}},
        {"over a file readable by all",
         [](const fs::path& path) {
             test_env::write_text(path, "earlier recording");
             ::chmod(path.c_str(), 0644);
         }},
        {"over a link to another file", [&](const fs::path& path) { fs::create_symlink(victim, path); }},
        {"over a dangling link", [&](const fs::path& path) { fs::create_symlink(env.root() / "planted", path); }},
    };
    // The umask is cleared so that a result of 0600 is the code's own doing, as in the folder test
    // above.
    const mode_t old_mask = ::umask(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_env::write_text(victim, "victim");
        const fs::path path = env.tmp() / "recording.wav";
        fs::remove(path);
        c.arrange(path);
        ASSERT_TRUE(platform::write_private_file(path, "new content"));
        // Whatever was there before, the path must end as a regular file, not a link, at 0600 with
        // the new content. The link's target keeps its text, and the dangling link's target is
        // never created.
        struct stat info = lstat_of(path);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_EQ(test_env::read_text(path), "new content");
        EXPECT_EQ(test_env::read_text(victim), "victim");
        EXPECT_FALSE(fs::exists(env.root() / "planted"));
    }
    ::umask(old_mask);

    const fs::path folder = env.tmp() / "a folder";
    fs::create_directory(folder);
    // Creating a private file over an existing directory fails with the system's EISDIR message.
    auto refused = platform::create_private_file(folder);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Is a directory (os error 21)");
}

} // namespace
