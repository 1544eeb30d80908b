// The file a download is written into before it takes the model's place.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "models/partial_file.h"
#include "support/test_env.h"
#include "support/test_http_server.h"

namespace {

namespace fs = std::filesystem;

// The write system calls this process has made so far.
long write_calls()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long value = -1;
    while (io >> key >> value) {
        if (key == "syscw:")
            return value;
    }
    return -1;
}

TEST(PartialFile, GathersPiecesIntoWholeWrites)
{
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
    const long before = write_calls();
    for (std::size_t i = 0; i < pieces; ++i)
        ASSERT_TRUE(file->write(std::string_view(body).substr(i * piece_size, piece_size)));
    ASSERT_TRUE(file->commit());
    const long writes = write_calls() - before;

    // Gathered into writes of 1 MiB, the last one shorter.
    const std::size_t write_size = std::size_t{1} << 20;
    EXPECT_EQ(writes, static_cast<long>((body.size() + write_size - 1) / write_size));
    EXPECT_EQ(test_env::read_text(target), body);
    EXPECT_FALSE(fs::exists(file->temporary_path()));
}

} // namespace
