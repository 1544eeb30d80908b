#pragma once

#include <expected>
#include <memory>
#include <string>

#include "platform/audio_input.h"

namespace platform::pulse {

// A capture from the source the server calls `source`, on a connection and
// loop thread of its own. Samples are handed over in buffers of exactly
// `config.buffer_frames` frames, on that thread. The stream is connected
// corked: nothing arrives before `play`.
std::expected<std::unique_ptr<InputStream>, std::string> open_record_stream(const std::string& source,
                                                                            const InputStreamConfig& config,
                                                                            InputDataCallback on_data,
                                                                            InputErrorCallback on_error);

} // namespace platform::pulse
