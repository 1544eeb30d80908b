// The transcription history: record files, the listing and the deletion.

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/history.h"
#include "audio/history_record.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using audio::Transcription;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each test gets its own TempEnvironment; records live in .whisper/transcriptions under its home,
// one file per record.
class History : public ::testing::Test {
protected:
    fs::path data_dir() const { return env.home() / ".whisper"; }
    fs::path records_dir() const { return data_dir() / "transcriptions"; }

    void write_record_file(const std::string& name, const std::string& text) const
    {
        // The records folder is made here so a test can plant files before any save has created
        // it.
        fs::create_directories(records_dir());
        test_env::write_text(records_dir() / name, text);
    }

    // The record is built as compact JSON with its fields in order; audio_path is inserted as raw
    // JSON, so a caller can pass null or any other non-string. The default is a quoted path.
    static std::string record_text(const std::string& id, std::int64_t timestamp,
                                   const std::string& audio_path = "\"/tmp/a.wav\"")
    {
        return "{\"id\":\"" + id + "\",\"text\":\"t\",\"model\":\"Small\",\"timestamp\":" + std::to_string(timestamp)
               + ",\"audio_path\":" + audio_path + "}";
    }

    std::vector<std::string> listed_ids()
    {
        // A failed listing is recorded as a test failure and yields an empty id list, so callers
        // only need to compare ids.
        auto listed = audio::get_transcription_history();
        EXPECT_TRUE(listed.has_value()) << listed.error();
        std::vector<std::string> ids;
        for (const Transcription& record : listed.value_or(std::vector<Transcription>{}))
            ids.push_back(record.id);
        return ids;
    }

    // The record files' names in the order the folder listing gives them.
    std::vector<std::string> folder_order() const
    {
        // The standard leaves directory_iterator's order unspecified, so the tests read it here
        // instead of assuming one; stem drops the ".json".
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(records_dir()))
            names.push_back(entry.path().stem().string());
        return names;
    }

    test_env::TempEnvironment env;
};

TEST_F(History, RecordFileLayout)
{
    Transcription record{"6f1c2d3e-0000-4000-8000-000000000001", "Dit \"bonjour\"\\\n\tà tous\x01", "Small", 1741943702,
                         "/tmp/lirra_audio/recording_20250314_091502.wav"};
    ASSERT_TRUE(audio::save_transcription(record).has_value());
    fs::path file = records_dir() / (record.id + ".json");
    // The layout is exact: two-space indent, fields in declaration order, and no newline after the
    // closing brace.
    EXPECT_EQ(test_env::read_text(file), "{\n"
                                         "  \"id\": \"6f1c2d3e-0000-4000-8000-000000000001\",\n"
                                         "  \"text\": \"Dit \\\"bonjour\\\"\\\\\\n\\tà tous\\u0001\",\n"
                                         "  \"model\": \"Small\",\n"
                                         "  \"timestamp\": 1741943702,\n"
                                         "  \"audio_path\": \"/tmp/lirra_audio/recording_20250314_091502.wav\"\n"
                                         "}");
    // Written through a temporary file that is gone afterwards.
    EXPECT_THAT(folder_order(), ElementsAre(record.id));

    auto listed = audio::get_transcription_history();
    ASSERT_TRUE(listed.has_value()) << listed.error();
    // Reading the file back gives a record equal to the saved one, so the escapes survive a round
    // trip.
    EXPECT_THAT(*listed, ElementsAre(record));
    // A second save of the same id replaces the file.
    record.text = "autre";
    ASSERT_TRUE(audio::save_transcription(record).has_value());
    EXPECT_THAT(*audio::get_transcription_history(), ElementsAre(record));
}

TEST_F(History, CommandFormKeepsTheFieldOrder)
{
    // The negative timestamp is written as -3, unquoted.
    std::vector<Transcription> records{{"a", "x", "Small", -3, "/p"}, {"b", "y", "Medium", 4, "/q"}};
    EXPECT_EQ(audio::transcriptions_to_json(records).dump(),
              R"([{"id":"a","text":"x","model":"Small","timestamp":-3,"audio_path":"/p"},)"
              R"({"id":"b","text":"y","model":"Medium","timestamp":4,"audio_path":"/q"}])");
    // An empty list becomes "[]", not null.
    EXPECT_EQ(audio::transcriptions_to_json({}).dump(), "[]");
}

TEST_F(History, FreshInstallListsNothingAndCreatesOnlyTheDataFolder)
{
    // Listing on a fresh install creates .whisper but not its transcriptions folder.
    EXPECT_THAT(listed_ids(), IsEmpty());
    EXPECT_TRUE(fs::is_directory(data_dir()));
    EXPECT_FALSE(fs::exists(records_dir()));
    // Deleting on a fresh install is no error either.
    EXPECT_TRUE(audio::delete_transcription("absent").has_value());
}

TEST_F(History, NewestFirstAndEqualTimesInFolderOrder)
{
    // Times 300, 200 (four ties), 100 and -5 must come back as new, the ties, old, negative.
    write_record_file("old.json", record_text("old", 100));
    write_record_file("negative.json", record_text("negative", -5));
    write_record_file("new.json", record_text("new", 300));
    for (const char* id : {"tie-a", "tie-b", "tie-c", "tie-d"})
        write_record_file(std::string(id) + ".json", record_text(id, 200));

    // The ties are expected in folder order, so the sort by time must be stable and keep the
    // listing's order among equal times.
    std::vector<std::string> expected{"new"};
    for (const std::string& name : folder_order())
        if (name.starts_with("tie-"))
            expected.push_back(name);
    expected.push_back("old");
    expected.push_back("negative");
    EXPECT_EQ(listed_ids(), expected);
}

TEST_F(History, OnlyTheJsonExtensionIsRead)
{
    write_record_file("kept.json", record_text("kept", 1));
    // A name with two dots still counts as ending in .json.
    write_record_file("two.dots.json", record_text("two.dots", 2));
    // Each of these would fail the listing if it were read.
    for (const char* skipped : {"upper.JSON", "mixed.Json", "notes.txt", "record.json.bak", ".json", "json", "x.json."})
        write_record_file(skipped, "not a record");
    // Only an exact lowercase .json extension after a non-empty stem is read; std::filesystem
    // treats ".json" as a stem with no extension. two.dots (time 2) comes before kept (time 1).
    EXPECT_EQ(listed_ids(), (std::vector<std::string>{"two.dots", "kept"}));
}

TEST_F(History, OneBadFileIsSkippedAndNamedOnStandardError)
{
    struct Case {
        const char* what;
        std::string text;
        std::string error;
    };
    // Each case pairs a bad file with the reason printed after its path.
    const std::vector<Case> cases = {
        {"null audio_path", record_text("r", 1, "null"), "invalid type: null, expected a string"},
        {"missing audio_path", R"({"id":"r","text":"t","model":"m","timestamp":1})", "missing field `audio_path`"},
        {"timestamp with a fraction", R"({"id":"r","text":"t","model":"m","timestamp":1.5,"audio_path":"/a"})",
         "invalid type: floating point `1.5`, expected i64"},
        {"timestamp as text", R"({"id":"r","text":"t","model":"m","timestamp":"1","audio_path":"/a"})",
         "invalid type: string \"1\", expected i64"},
        {"timestamp beyond 64 bits",
         R"({"id":"r","text":"t","model":"m","timestamp":9223372036854775808,"audio_path":"/a"})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"id as a number", R"({"id":7,"text":"t","model":"m","timestamp":1,"audio_path":"/a"})",
         "invalid type: integer `7`, expected a string"},
        {"key given twice", R"({"id":"r","id":"s","text":"t","model":"m","timestamp":1,"audio_path":"/a"})",
         "duplicate field `id`"},
        {"array too short", R"(["r","t","m",1])", "invalid length 4, expected struct Transcription with 5 elements"},
        {"not a record", "42", "invalid type: integer `42`, expected struct Transcription"},
        {"not UTF-8", record_text("r\xff", 1), "stream did not contain valid UTF-8"},
        {"cut short", "{\"id\":", "parse error at line 1, column 7: syntax error"},
        {"a folder", "", "Is a directory (os error 21)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round starts from an empty folder holding two good records, so skipping bad.json
        // leaves later (9) before good (5).
        fs::remove_all(records_dir());
        write_record_file("good.json", record_text("good", 5));
        write_record_file("later.json", record_text("later", 9));
        // An empty text stands for the folder case: bad.json is made a directory, so reading it
        // fails with os error 21.
        if (c.text.empty())
            fs::create_directories(records_dir() / "bad.json");
        else
            write_record_file("bad.json", c.text);

        // Standard error is captured only around the listing, so the printed text holds nothing
        // but its messages.
        test_env::CapturedOutput errors(test_env::CapturedOutput::Stream::Stderr);
        std::vector<std::string> ids = listed_ids();
        std::string printed = errors.finish();

        EXPECT_EQ(ids, (std::vector<std::string>{"later", "good"}));
        EXPECT_THAT(printed, ::testing::StartsWith("Skipping unreadable history record "
                                                   + (records_dir() / "bad.json").string() + ": " + c.error));
        // Exactly one line is printed for the one bad file.
        EXPECT_EQ(std::ranges::count(printed, '\n'), 1) << printed;
        EXPECT_TRUE(fs::exists(records_dir() / "bad.json")) << "nothing is repaired or deleted";
    }
}

TEST_F(History, ReadingRulesThatAreNotErrors)
{
    // Extra keys are dropped, keys in any order, white space around the value,
    // the array form, negative times.
    write_record_file("extra.json", "\n  {\"timestamp\":3,\"extra\":{\"x\":[1]},\"audio_path\":\"/a\",\"model\":\"m\","
                                    "\"text\":\"t\",\"id\":\"extra\"}  \n");
    // The array form gives the fields in the order id, text, model, timestamp, audio_path;
    // INT64_MIN is accepted as a timestamp.
    write_record_file("array.json", R"(["array","t2","m2",-9223372036854775808,"/b"])");
    auto listed = audio::get_transcription_history();
    ASSERT_TRUE(listed.has_value()) << listed.error();
    EXPECT_THAT(*listed, ElementsAre(Transcription{"extra", "t", "m", 3, "/a"},
                                     Transcription{"array", "t2", "m2", INT64_MIN, "/b"}));
    // The extra key read from the file is not written back out.
    EXPECT_EQ(audio::transcriptions_to_json(*listed)[0].dump(),
              R"({"id":"extra","text":"t","model":"m","timestamp":3,"audio_path":"/a"})");
}

TEST_F(History, ACopyUnderAnotherNameIsListedByItsIdButNotDeletedByIt)
{
    // The listing takes a record's id from its contents, while deletion builds the file name from
    // the id, here original.json.
    write_record_file("copy.json", record_text("original", 1));
    EXPECT_EQ(listed_ids(), (std::vector<std::string>{"original"}));
    // original.json does not exist, so the deletion succeeds and removes nothing.
    EXPECT_TRUE(audio::delete_transcription("original").has_value());
    EXPECT_TRUE(fs::exists(records_dir() / "copy.json"));
}

TEST_F(History, DeleteRemovesOnlyTheRecordFile)
{
    // audio_path names a real file, to show that deleting the record leaves the audio in place.
    Transcription record{"to-delete", "t", "m", 1, (env.tmp() / "kept.wav").string()};
    test_env::write_text(env.tmp() / "kept.wav", "audio");
    ASSERT_TRUE(audio::save_transcription(record).has_value());
    ASSERT_TRUE(audio::save_transcription({"other", "t", "m", 2, "/x"}).has_value());

    EXPECT_TRUE(audio::delete_transcription("to-delete").has_value());
    EXPECT_EQ(listed_ids(), (std::vector<std::string>{"other"}));
    EXPECT_TRUE(fs::exists(env.tmp() / "kept.wav")) << "the audio file is not touched";
    // Again: there is nothing left to delete, which is no error.
    EXPECT_TRUE(audio::delete_transcription("to-delete").has_value());

    // A folder in a record's place is not removed.
    fs::create_directories(records_dir() / "folder.json");
    // A directory named like a record is refused with os error 21 instead of being removed.
    auto folder = audio::delete_transcription("folder");
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(records_dir() / "folder.json"));
}

TEST_F(History, IdsThatAreNotPlainFileNamesAreRefused)
{
    // Targets that a path-like id could reach.
    write_record_file("kept.json", record_text("kept", 1));
    test_env::write_text(data_dir() / "outside.json", "x");
    test_env::write_text(env.home() / "home.json", "x");
    // The refused ids cover the empty id, dot names, separators, an absolute path, a trailing
    // slash and an embedded NUL; its length of 6 keeps the NUL and the x in the string.
    const std::vector<std::string> refused = {
        "", ".", "..", "../outside", "../../home", "sub/kept", "/etc/passwd", std::string("kept\0x", 6), "kept/"};
    for (const std::string& id : refused) {
        SCOPED_TRACE(id);
        auto deleted = audio::delete_transcription(id);
        ASSERT_FALSE(deleted.has_value());
        EXPECT_THAT(deleted.error(), ::testing::StartsWith("Invalid transcription id: "));
        // Saving refuses the same ids, so nothing is written outside the records folder.
        EXPECT_FALSE(audio::save_transcription({id, "t", "m", 1, "/a"}).has_value());
    }
    EXPECT_TRUE(fs::exists(records_dir() / "kept.json"));
    EXPECT_TRUE(fs::exists(data_dir() / "outside.json"));
    EXPECT_TRUE(fs::exists(env.home() / "home.json"));
    EXPECT_EQ(listed_ids(), (std::vector<std::string>{"kept"}));
    // Dots inside a name are plain.
    for (const std::string id : {"...", ".hidden", "a..b"}) {
        // Dots within a longer name are accepted for both saving and deletion.
        EXPECT_TRUE(audio::save_transcription({id, "t", "m", 1, "/a"}).has_value()) << id;
        EXPECT_TRUE(audio::delete_transcription(id).has_value()) << id;
    }
}

TEST_F(History, WithoutAHomeFolderSavingFallsBackToTheCurrentFolder)
{
    // The working directory is process-wide, so it is restored before any assertion could end the
    // test early.
    const fs::path cwd = fs::current_path();
    fs::current_path(env.tmp());
    Transcription record{"homeless", "t", "m", 1, "/a"};
    // With no home, saving falls back to data/transcriptions under the working directory, while
    // listing and deletion fail.
    auto saved = audio::save_transcription(std::nullopt, record);
    auto listed = audio::get_transcription_history(std::nullopt);
    auto deleted = audio::delete_transcription(std::nullopt, "homeless");
    fs::current_path(cwd);

    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_TRUE(fs::exists(env.tmp() / "data" / "transcriptions" / "homeless.json"));
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(listed.error(), "Cannot find home directory");
    ASSERT_FALSE(deleted.has_value());
    EXPECT_EQ(deleted.error(), "Cannot find home directory");
    // The failed deletion left the fallback record in place.
    EXPECT_TRUE(fs::exists(env.tmp() / "data" / "transcriptions" / "homeless.json"));
    EXPECT_FALSE(audio::get_app_data_dir(std::nullopt).has_value());
}

TEST_F(History, UnusableFolders)
{
    // `.whisper` cannot be made: saving falls back, listing and deletion fail.
    test_env::write_text(data_dir(), "a file in the folder's place");
    const fs::path cwd = fs::current_path();
    fs::current_path(env.tmp());
    auto saved = audio::save_transcription({"fallback", "t", "m", 1, "/a"});
    fs::current_path(cwd);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_TRUE(fs::exists(env.tmp() / "data" / "transcriptions" / "fallback.json"));
    auto listed = audio::get_transcription_history();
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(listed.error(), "Not a directory (os error 20)");
    // Deletion fails here too; the fallback file is not in the folder that deletion looks in.
    EXPECT_FALSE(audio::delete_transcription("fallback").has_value());

    // `transcriptions` cannot be made: the save fails with the system's text.
    fs::remove(data_dir());
    fs::create_directories(data_dir());
    test_env::write_text(records_dir(), "a file in the folder's place");
    auto failed = audio::save_transcription({"r", "t", "m", 1, "/a"});
    ASSERT_FALSE(failed.has_value());
    // The save error names the record's target file and ends with the system's text.
    EXPECT_EQ(failed.error(), "Failed to save the history record " + (records_dir() / "r.json").string()
                                  + ": Not a directory (os error 20)");
    // Its status can be read, so the listing tries to open it as a folder.
    auto not_a_folder = audio::get_transcription_history();
    ASSERT_FALSE(not_a_folder.has_value());
    EXPECT_EQ(not_a_folder.error(), "Not a directory (os error 20)");
}

TEST_F(History, AListingNeverMeetsAPartlyWrittenRecord)
{
    // Large records rewritten over and over while the history is listed.
    std::atomic<bool> stop = false;
    std::atomic<int> saves = 0;
    // The writer keeps replacing one record, "busy", of about 200000 characters, changing its
    // length and letter each round, so a torn file would fail to parse.
    std::thread writer([&] {
        for (int round = 0; !stop; ++round) {
            Transcription record{"busy", std::string(200000 + round % 7, static_cast<char>('a' + round % 26)), "m",
                                 round, "/a"};
            if (audio::save_transcription(record))
                ++saves;
        }
    });
    int failures = 0;
    int listings = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Listings wait for the first save; before it, a listing finds no record and would count as a
    // failure.
    while (saves == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    // The loop runs until there are at least 30 saves and 200 listings, or until the shared
    // 10-second deadline passes.
    while ((saves < 30 || listings < 200) && std::chrono::steady_clock::now() < deadline) {
        // A partial record would be skipped: the listing would miss it.
        auto listed = audio::get_transcription_history();
        // Any count other than one is a failure; a skipped partial record would leave zero.
        failures += !listed.has_value() || listed->size() != 1;
        ++listings;
    }
    // The writer checks stop at the start of each round, so the join returns once its current save
    // is done.
    stop = true;
    writer.join();
    EXPECT_EQ(failures, 0);
    EXPECT_GE(saves.load(), 30);
    // Only busy remains, so none of the writer's saves left a temporary file behind.
    EXPECT_EQ(folder_order(), (std::vector<std::string>{"busy"})) << "no temporary file is left";
}

} // namespace
