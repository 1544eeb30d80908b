// The file a download is written into before it takes the model's place.
#include <fstream>
#include <optional>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "models/partial_file.h"
#include "support/test_env.h"
#include "support/test_http_server.h"

namespace {

namespace fs = std::filesystem;

// The write system calls this process has made so far.
long write_calls()
{
    // /proc/self/io holds the process's I/O counters, and "syscw:" is its count of write system
    // calls. The function returns -1 when the file cannot be read or has no such key.
    std::ifstream io("/proc/self/io");
    std::string key;
    long value = -1;
    // Each line reads as a key ending in a colon, then a number.
    while (io >> key >> value) {
        if (key == "syscw:")
            return value;
    }
    return -1;
}

TEST(PartialFile, GathersPiecesIntoWholeWrites)
{
    // Without the counter the write count cannot be checked, so the test is skipped.
    if (write_calls() < 0)
        GTEST_SKIP() << "no write count in /proc/self/io";
    test_env::TempEnvironment env;
    const fs::path target = env.tmp() / "model.bin";
    // Pieces of an odd size, as libcurl hands them over, so that pieces
    // straddle the gathered writes.
    const std::size_t piece_size = (16 << 10) - 3;
    const std::size_t pieces = 300;
    const std::string body = model_tests::pattern_bytes(0, piece_size * pieces);

    auto file = models::PartialFile::create(target);
    ASSERT_TRUE(file) << file.error();
    // Counted after create(), so only the writes of the pieces and of commit() are counted.
    const long before = write_calls();
    for (std::size_t i = 0; i < pieces; ++i)
        ASSERT_TRUE(file->write(std::string_view(body).substr(i * piece_size, piece_size)));
    ASSERT_TRUE(file->commit());
    const long writes = write_calls() - before;

    // Gathered into writes of 1 MiB, the last one shorter.
    const std::size_t write_size = std::size_t{1} << 20;
    // (4914300 + 1048575) / 1048576 = 5: four full 1 MiB writes and one of 719996 bytes.
    EXPECT_EQ(writes, static_cast<long>((body.size() + write_size - 1) / write_size));
    EXPECT_EQ(test_env::read_text(target), body);
    // The committed file has taken the target's place, and no temporary file remains.
    EXPECT_FALSE(fs::exists(file->temporary_path()));
}

TEST(PartialFile, TwoWritersOfOneTargetKeepTheirOwnFiles)
{
    test_env::TempEnvironment env;
    const fs::path target = env.tmp() / "model.bin";
    const std::string whole = model_tests::pattern_bytes(0, 3 << 20);

    auto kept = models::PartialFile::create(target);
    ASSERT_TRUE(kept) << kept.error();
    // The first 2 MiB of 3 MiB; the rest is written after the second writer is gone.
    ASSERT_TRUE(kept->write(std::string_view(whole).substr(0, 2 << 20)));
    {
        // A second writer that fails and is dropped.
        auto dropped = models::PartialFile::create(target);
        ASSERT_TRUE(dropped) << dropped.error();
        // Each writer of one target gets its own temporary path.
        EXPECT_NE(dropped->temporary_path(), kept->temporary_path());
        ASSERT_TRUE(dropped->write("other"));
    }
    ASSERT_TRUE(kept->write(std::string_view(whole).substr(2 << 20)));
    ASSERT_TRUE(kept->commit());

    EXPECT_EQ(test_env::read_text(target), whole);
    // The dropped writer never committed, and its file is gone: the target is the only entry left.
    EXPECT_EQ(std::distance(fs::directory_iterator(env.tmp()), fs::directory_iterator()), 1);
}

TEST(PartialFile, StartUpSweepRemovesOnlyTheFilesOfEndedDownloads)
{
    test_env::TempEnvironment env;
    const fs::path models = env.home() / "models";
    // The id of a process that has ended, next to this test's own id, whose file must survive.
    const std::string dead = std::to_string(test_env::ended_process_id());
    const std::string living = std::to_string(::getpid());
    struct Entry {
        std::string path;
        bool stays;
    };
    // The sweep takes only files named .NAME.bin.tmp-PID-N inside NAME's own folder whose PID has
    // ended. Files of a living process, in another model's folder, of another form or outside any
    // model folder all stay.
    const std::vector<Entry> entries{
        {"Dead/.Dead.bin.tmp-" + dead + "-0", false},
        {"Kept/Kept.bin", true},
        {"Kept/.Kept.bin.tmp-" + dead + "-3", false},
        {"Live/.Live.bin.tmp-" + living + "-0", true},
        // Another model's name, a name of another form, a file outside any model's folder.
        {"Other/.Dead.bin.tmp-" + dead + "-0", true},
        {"Other/Other.bin.part", true},
        {".Loose.bin.tmp-" + dead + "-0", true},
    };
    for (const Entry& entry : entries) {
        fs::create_directories((models / entry.path).parent_path());
        test_env::write_text(models / entry.path, "partial");
    }
    fs::create_directories(models / "Empty");

    // Two files match: the one in Dead and the temporary file in Kept.
    EXPECT_EQ(models::remove_stale_partial_files(models), 2u);

    for (const Entry& entry : entries)
        EXPECT_EQ(fs::exists(models / entry.path), entry.stays) << entry.path;
    EXPECT_FALSE(fs::exists(models / "Dead")) << "a folder left empty goes";
    EXPECT_TRUE(fs::is_directory(models / "Empty")) << "a folder that was empty already stays";
    // A missing models folder removes nothing and returns 0.
    EXPECT_EQ(models::remove_stale_partial_files(env.home() / "missing"), 0u);
}

} // namespace
