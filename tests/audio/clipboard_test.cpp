// The general pasteboard as the X CLIPBOARD selection, read back by xclip,
// another client of a virtual display of the test's own.

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "audio/clipboard_display.h"
#include "platform/clipboard.h"

namespace {

using test_env::ScopedVariable;
using test_env::VirtualDisplay;
using namespace std::chrono_literals;

class Clipboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(display.ready()) << "Xvfb is needed for this test";
        display_env.emplace("DISPLAY", display.name());
    }

    void set(const std::string& text)
    {
        auto board = platform::general_pasteboard();
        ASSERT_TRUE(board.has_value()) << board.error();
        auto written = (*board)->set_text(text);
        ASSERT_TRUE(written.has_value()) << written.error();
    }

    std::optional<std::string> read(const std::string& target = "UTF8_STRING")
    {
        return clipboard_test::read_clipboard(display.name(), target);
    }

    VirtualDisplay display;
    std::optional<ScopedVariable> display_env;
};

TEST_F(Clipboard, OtherClientsReadTheTextInEachForm)
{
    const std::string text = "Bonjour, ça va ? 🎙\nligne deux";
    set(text);
    EXPECT_EQ(read(), text);
    EXPECT_EQ(read("TEXT"), text);
    // Latin-1 for STRING, with '?' for what it cannot hold.
    EXPECT_EQ(read("STRING"), "Bonjour, \xE7"
                              "a va ? ?\nligne deux");
    auto targets = read("TARGETS");
    ASSERT_TRUE(targets.has_value());
    for (const char* offered : {"TARGETS", "UTF8_STRING", "STRING", "TEXT", "TIMESTAMP"})
        EXPECT_NE(targets->find(offered), std::string::npos) << offered << " in " << *targets;
    EXPECT_EQ(read("image/png"), std::nullopt) << "a form the text does not have is refused";
    // The owner keeps serving: a second read sees the same text.
    EXPECT_EQ(read(), text);
}

TEST_F(Clipboard, EmptyAndLargeTexts)
{
    set("");
    EXPECT_EQ(read(), "");
    // Far beyond one request without BIG-REQUESTS (256 KiB).
    std::string large(3 << 20, 'x');
    for (std::size_t i = 0; i < large.size(); i += 97)
        large[i] = static_cast<char>('a' + i % 26);
    set(large);
    EXPECT_EQ(read(), large);
}

// Threads of this process, from /proc.
std::size_t thread_count()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Until one of them ends, waits for the count to come down to `wanted`.
bool threads_come_down_to(std::size_t wanted)
{
    for (int round = 0; round < 500 && thread_count() > wanted; ++round)
        std::this_thread::sleep_for(20ms);
    return thread_count() <= wanted;
}

TEST_F(Clipboard, AWriteReplacesTheEarlierText)
{
    const std::size_t before = thread_count();
    set("first");
    set("second");
    EXPECT_EQ(read(), "second");
    // The earlier owner has lost the selection and ended with its connection.
    EXPECT_TRUE(threads_come_down_to(before + 1)) << thread_count() << " threads, " << before << " before";
    // The same pasteboard object can write again.
    auto board = platform::general_pasteboard();
    ASSERT_TRUE(board.has_value());
    ASSERT_TRUE((*board)->set_text("third").has_value());
    ASSERT_TRUE((*board)->set_text("fourth").has_value());
    EXPECT_EQ(read(), "fourth");
}

TEST_F(Clipboard, AnotherClientCanTakeTheSelectionOver)
{
    set("ours");
    const std::size_t serving = thread_count();
    ASSERT_TRUE(clipboard_test::take_clipboard(display.name(), "theirs"));
    EXPECT_EQ(read(), "theirs");
    EXPECT_TRUE(threads_come_down_to(serving - 1)) << "our owner ends once it has lost the selection";
    set("ours again");
    EXPECT_EQ(read(), "ours again");
}

TEST_F(Clipboard, ADisplayThatGoesAwayDoesNotEndTheProcess)
{
    const std::size_t before = thread_count();
    set("still here");
    display.kill_now();
    // The owner's thread notices the lost connection and gives up; this
    // process carries on.
    EXPECT_TRUE(threads_come_down_to(before)) << "the owner's thread ended";
}

TEST(ClipboardWithoutDisplay, CannotBeObtained)
{
    ScopedVariable no_display("DISPLAY", std::nullopt);
    auto board = platform::general_pasteboard();
    ASSERT_FALSE(board.has_value());
    EXPECT_NE(board.error().find("cannot open the X display"), std::string::npos) << board.error();

    ScopedVariable absent_display("DISPLAY", ":59999");
    EXPECT_FALSE(platform::general_pasteboard().has_value());
}

} // namespace
