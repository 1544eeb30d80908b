#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct ProcessOptions {
    // Bytes written to the child's standard input, which is then closed.
    // Without it the child reads an empty standard input.
    std::optional<std::string> stdin_data;
    std::optional<std::filesystem::path> working_dir;
    // Added to (or replacing in) the child's environment only.
    std::vector<std::pair<std::string, std::string>> extra_env;
};

struct ProcessOutput {
    // Exit code when the child exited; -1 when a signal ended it.
    int exit_code = -1;
    int signal = 0;
    std::string stdout_data;
    std::string stderr_data;

    bool success() const { return signal == 0 && exit_code == 0; }
    // "exit status: 1" or "signal: 9", for error texts.
    std::string status_text() const;
};

// Runs `program` (looked up along the current PATH unless it contains a "/")
// with `args`, waits for it and captures both output streams.
// The error is returned only when the program could not be started; a child
// that exits non-zero is a successful run with a failing status.
std::expected<ProcessOutput, std::string> run_process(std::string_view program, const std::vector<std::string>& args,
                                                      const ProcessOptions& options = {});

// Starts `program` (looked up like run_process) with `args` and returns at
// once, for programs that stay open as long as the user wants, such as a
// settings window. Its standard streams are /dev/null; it is reaped when it
// ends. The error is the system's text when it could not be started.
std::expected<void, std::string> start_process(std::string_view program, const std::vector<std::string>& args);

// Full path of `program` along PATH, or nothing.
std::optional<std::filesystem::path> find_program(std::string_view program);

} // namespace platform
