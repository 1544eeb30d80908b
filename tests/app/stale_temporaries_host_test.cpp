// Start-up removes the temporary files that atomic writes cut short by a
// crash leave beside our files, and nothing else.
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "config/config.h"
#include "models/model_manager.h"
#include "shortcuts/shortcut_config.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;

TEST(StartUp, RemovesOnlyOurStaleWriteTemporaries)
{
    test_env::TempEnvironment env;
    // The folders as the program names them.
    const fs::path settings = config::get_config_path().parent_path();
    const fs::path lirra = shortcuts::get_config_path().value().parent_path();
    const fs::path state = models::get_config_path().parent_path();
    // create_directories is a no-op when the folder already exists.
    fs::create_directories(state);
    const std::string dead = std::to_string(test_env::ended_process_id());
    const std::string alive = std::to_string(::getpid());
    // Target of the link entry; its text is checked at the end, so removing a link must not touch
    // what it points at.
    const fs::path outside = env.root() / "outside.json";
    test_env::write_text(outside, "someone's file");

    enum class Kind { File, Folder, Link };
    struct Temporary {
        const char* what;
        fs::path path;
        Kind kind;
        bool removed;
    };
    // Only the first three rows are expected to go: each has our file name with the leading dot,
    // the pid of an ended process and a numeric counter, and is a regular file in one of our
    // folders. Each other row breaks exactly one of these conditions.
    const std::vector<Temporary> entries = {
        {"settings write of an ended process", settings / (".config.json.tmp-" + dead + "-0"), Kind::File, true},
        {"shortcut write of an ended process", lirra / (".shortcut.json.tmp-" + dead + "-12"), Kind::File, true},
        {"model state write of an ended process", state / (".config.json.tmp-" + dead + "-3"), Kind::File, true},
        {"write of a running process", settings / (".config.json.tmp-" + alive + "-1"), Kind::File, false},
        {"not our counter", settings / (".config.json.tmp-" + dead + "-x"), Kind::File, false},
        {"no counter", lirra / (".shortcut.json.tmp-" + dead), Kind::File, false},
        {"another file's temporary", settings / (".notes.json.tmp-" + dead + "-0"), Kind::File, false},
        {"another program's name", settings / ("config.json.tmp-" + dead + "-0"), Kind::File, false},
        {"a folder of that name", lirra / (".shortcut.json.tmp-" + dead + "-4"), Kind::Folder, false},
        {"a link of that name", lirra / (".shortcut.json.tmp-" + dead + "-5"), Kind::Link, false},
        {"outside our folders", env.root() / (".config.json.tmp-" + dead + "-0"), Kind::File, false},
    };
    for (const Temporary& entry : entries) {
        switch (entry.kind) {
        case Kind::File:
            // Unterminated JSON, like a write cut short by a crash.
            test_env::write_text(entry.path, "{\"language\": \"fr\"");
            break;
        case Kind::Folder:
            fs::create_directories(entry.path);
            break;
        case Kind::Link:
            fs::create_symlink(outside, entry.path);
            break;
        }
    }

    test_env::HostClient host(env);
    // Starting the host runs start-up; the answered call is what the checks below wait on.
    ASSERT_TRUE(host.call("get_language").contains("ok"));

    for (const Temporary& entry : entries) {
        SCOPED_TRACE(entry.what);
        // symlink_status checks the entry itself, so a link counts as present even when its target
        // is missing.
        EXPECT_EQ(fs::exists(fs::symlink_status(entry.path)), !entry.removed) << entry.path;
    }
    EXPECT_EQ(test_env::read_text(outside), "someone's file");
}

} // namespace
