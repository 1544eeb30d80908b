#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/pulse/pulse_connection.h"

// The few questions and orders this program gives the sound server. Each call
// takes the connection's lock itself and waits for the answer.
namespace platform::pulse {

struct SourceInfo {
    std::string name;                       // the server's own name for it
    std::optional<std::string> description; // what a user reads
    int channels = 0;
    unsigned sample_rate = 0;
    bool is_monitor = false; // the monitor of an output
};

struct ServerDefaults {
    std::string sink;   // empty when there is none
    std::string source; // empty when there is none
};

std::expected<ServerDefaults, std::string> server_defaults(const Connection& connection);
// Every source, monitors included, in the server's order.
std::expected<std::vector<SourceInfo>, std::string> sources(const Connection& connection);
std::expected<bool, std::string> sink_muted(const Connection& connection, const std::string& sink);
std::expected<void, std::string> set_sink_muted(const Connection& connection, const std::string& sink, bool muted);
// Lets a stream that was connected corked start moving data.
std::expected<void, std::string> uncork(const Connection& connection, pa_stream* stream);

} // namespace platform::pulse
