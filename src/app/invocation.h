#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_handle.h"
#include "platform/utilities/json.h"

namespace app {

using CommandResult = std::expected<platform::Json, std::string>;

// The argument payload as the bridge hands it over: JSON text (normally an
// object) or raw bytes. The JSON text is kept as text so that a command with
// a very large argument can read it as a stream instead of as a tree.
struct Payload {
    enum class Kind { Json, Bytes };
    Kind kind = Kind::Json;
    std::string json_text = "{}";
    std::vector<std::uint8_t> bytes;

    static Payload from_json_text(std::string text) { return {Kind::Json, std::move(text), {}}; }
    static Payload from_bytes(std::vector<std::uint8_t> data) { return {Kind::Bytes, {}, std::move(data)}; }
};

// Answers an invocation exactly once; later answers are dropped.
class Responder {
public:
    using Sink = std::function<void(const CommandResult&)>;
    explicit Responder(Sink sink) : m_sink(std::move(sink)) {}

    void answer(const CommandResult& result)
    {
        if (!m_answered.exchange(true))
            m_sink(result);
    }

private:
    Sink m_sink;
    std::atomic<bool> m_answered{false};
};

struct Invocation {
    std::string command;
    Payload payload;
    std::shared_ptr<Responder> responder;
    // The application of the window the invocation came from.
    platform::AppHandlePtr app;
};

} // namespace app
