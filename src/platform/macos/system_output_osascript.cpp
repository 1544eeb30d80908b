#include "platform/macos/system_output_osascript.h"

#include <cstdio>

#include "platform/process.h"

namespace platform::macos {

namespace {

// `do shell script` with a shell command that is one literal.
std::string shell_step(std::string_view command) { return "do shell script " + applescript_string(command); }

std::string quoted_path(const std::filesystem::path& path) { return shell_quoted(path.native()); }

// "1" when the file exists, "0" otherwise.
std::string exists_test(const std::filesystem::path& path)
{
    return "if [ -e " + quoted_path(path) + " ]; then echo 1; else echo 0; fi";
}

void forward(std::FILE* stream, const std::string& text)
{
    if (text.empty())
        return;
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// Runs `osascript -e script` and tells whether it exited with code 0. The
// script's own output is passed on as if it had inherited our streams.
std::expected<bool, std::string> run_osascript(const std::string& script)
{
    auto run = run_process("osascript", {"-e", script});
    if (!run)
        return std::unexpected(run.error());
    forward(stdout, run->stdout_data);
    forward(stderr, run->stderr_data);
    return run->success();
}

class OsascriptOutput final : public SystemOutput {
public:
    std::expected<bool, std::string> mute(const std::filesystem::path& state_folder) override
    {
        return run_osascript(mute_script(state_folder));
    }
    std::expected<bool, std::string> restore(const std::filesystem::path& state_folder) override
    {
        return run_osascript(restore_script(state_folder));
    }
};

} // namespace

std::string shell_quoted(std::string_view text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

std::string applescript_string(std::string_view text)
{
    std::string literal = "\"";
    for (char c : text) {
        switch (c) {
        case '"':
            literal += "\\\"";
            break;
        case '\\':
            literal += "\\\\";
            break;
        case '\n':
            literal += "\\n";
            break;
        case '\r':
            literal += "\\r";
            break;
        case '\t':
            literal += "\\t";
            break;
        default:
            literal += c;
        }
    }
    literal += '"';
    return literal;
}

std::string mute_script(const std::filesystem::path& state_folder)
{
    const auto status_path = quoted_path(state_folder / "mute_status");
    const auto managed_file = quoted_path(state_folder / "managed");
    // The state before our first mute is kept: a second mute (a start during
    // a recording, a start after a failed restore) finds the output muted by
    // us and would otherwise record that.
    return "tell application \"System Events\"\n"
           "\t"
           + shell_step("mkdir -p " + quoted_path(state_folder))
           + "\n"
             "\tset wasMuted to output muted of (get volume settings)\n"
             "\tdo shell script "
           + applescript_string("if [ ! -e " + status_path + " ]; then echo ") + " & wasMuted & "
           + applescript_string(" > " + status_path + "; fi")
           + "\n"
             "\t"
           + shell_step("echo 1 > " + managed_file)
           + "\n"
             "\tset volume with output muted\n"
             "end tell";
}

std::string restore_script(const std::filesystem::path& state_folder)
{
    return "tell application \"System Events\"\n"
           "\ttry\n"
           "\t\tset isManaged to "
           + shell_step(exists_test(state_folder / "managed"))
           + "\n"
             "\t\tif isManaged is \"1\" then\n"
             "\t\t\tset hasStatus to "
           + shell_step(exists_test(state_folder / "mute_status"))
           + "\n"
             "\t\t\tif hasStatus is \"1\" then\n"
             "\t\t\t\tset savedState to "
           + shell_step("cat " + quoted_path(state_folder / "mute_status"))
           + "\n"
             // Only the exact word false unmutes; "is" alone ignores case.
             "\t\t\t\tconsidering case\n"
             "\t\t\t\t\tif savedState is \"false\" then\n"
             "\t\t\t\t\t\tset volume without output muted\n"
             "\t\t\t\t\telse\n"
             "\t\t\t\t\t\tset volume with output muted\n"
             "\t\t\t\t\tend if\n"
             "\t\t\t\tend considering\n"
             "\t\t\tend if\n"
             "\t\tend if\n"
             "\t\t"
           + shell_step("rm -rf " + quoted_path(state_folder))
           + "\n"
             "\tend try\n"
             "end tell";
}

SystemOutputPtr osascript_system_output() { return std::make_shared<OsascriptOutput>(); }

} // namespace platform::macos
