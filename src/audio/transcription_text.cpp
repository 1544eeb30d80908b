/*
 * Chooses the speech engine's thread count and joins its segment texts.
 */
#include "audio/transcription_text.h"

#include <unistd.h>

#include "platform/utilities/text.h"

namespace audio {

int transcription_thread_count(long processors)
{
    if (processors < 1)
        processors = 1;
    // Rounds half up: 8 processors give 4, 7 give 4, 1 gives 1.
    return static_cast<int>((processors + 1) / 2);
}

long configured_processors()
{
    long count = ::sysconf(_SC_NPROCESSORS_CONF);
    // sysconf returns -1 when the count is unknown, and that becomes 1.
    return count < 1 ? 1 : count;
}

int transcription_threads() { return transcription_thread_count(configured_processors()); }

void append_segment_text(std::string& joined, const char* segment)
{
    if (!segment)
        return;
    std::string_view text(segment);
    if (!platform::is_valid_utf8(text))
        return;
    joined += text;
    joined += ' ';
}

} // namespace audio
