/*
 * Writes `count` pretty-printed JSON records, each in a file named by a fresh UUID, straight into
 * the folder with no temporary file or rename; the returned ids let a test find or remove
 * particular records.
 */
#include "support/long_history.h"

#include <fstream>

#include "platform/utilities/json.h"
#include "platform/utilities/uuid.h"

namespace test_env {

std::vector<std::string> write_long_history(const std::filesystem::path& home, int count)
{
    const std::filesystem::path folder = home / ".whisper" / "transcriptions";
    std::filesystem::create_directories(folder);
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i) {
        std::string text = "Dictée " + std::to_string(i) + ".";
        // The extra sentences cycle with i: record 29 gets 29 and record 31 gets 1, so lengths
        // vary across the history.
        for (int more = 0; more < i % 30; ++more)
            text += " Un mot de plus.";
        // Each timestamp is 600 lower than the one before, so index order matches newest-first
        // order.
        platform::Json record = {{"id", platform::new_uuid_v4()},
                                 {"text", text},
                                 {"model", "Small"},
                                 {"timestamp", 1700000000 - std::int64_t(i) * 600},
                                 {"audio_path", "/tmp/lirra_audio/recording_20231114_221320.wav"}};
        ids.push_back(record["id"].get<std::string>());
        std::ofstream(folder / (ids.back() + ".json")) << record.dump(2);
    }
    return ids;
}

} // namespace test_env
