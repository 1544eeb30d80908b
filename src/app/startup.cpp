/*
 * Start-up chores: taking PATH from the login shell, removing temporaries of cut-short atomic
 * writes, restoring audio muted by an ended run, ending cleanly on display loss and registering
 * the managed states. The PATH refresh runs the login shell interactively with a script that
 * prints the environment between two markers. path_from_shell_output keeps the text between the
 * markers and strips the terminal escape sequences that prompts or startup scripts may print. It
 * then takes the PATH line.
 */
#include "app/startup.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

#include "audio/audio_recorder.h"
#include "audio/system_audio.h"
#include "config/config.h"
#include "models/model_manager.h"
#include "models/partial_file.h"
#include "platform/display_loss.h"
#include "platform/files/atomic_file.h"
#include "platform/files/folders.h"
#include "platform/process.h"
#include "platform/utilities/text.h"

namespace app {

namespace {

// Must match the text the script at the next line echoes twice, or no output is ever recognised.
constexpr std::string_view env_marker = "_SHELL_ENV_DELIMITER_";
// echo -n adds no newline, so the first variable starts right after the first marker and the last
// one ends just before the second marker.
constexpr const char* env_script = "echo -n \"_SHELL_ENV_DELIMITER_\"; env; echo -n \"_SHELL_ENV_DELIMITER_\"; exit";

std::string login_shell()
{
    const char* shell = std::getenv("SHELL");
    // An unset SHELL, or one that is not valid UTF-8, falls back to /bin/zsh.
    if (shell == nullptr || !platform::is_valid_utf8(shell))
        return "/bin/zsh";
    return shell;
}

// Skips one escape sequence starting at text[i] (an ESC); returns the index after it.
std::size_t skip_escape(std::string_view text, std::size_t i)
{
    // Example "\x1b[31m": kind '[', then '3' and '1' lie in 0x20–0x3F and are skipped, 'm' is the
    // final byte, and the index after 'm' is returned.
    std::size_t k = i + 1;
    // A lone ESC at the very end is dropped with nothing after it.
    if (k >= text.size())
        return k;
    char kind = text[k++];
    if (kind == '[') { // CSI: parameters, intermediates, one final byte
        while (k < text.size() && text[k] >= 0x20 && text[k] <= 0x3F)
            ++k;
        // A CSI cut off by the end of the text swallows the rest.
        return k < text.size() ? k + 1 : k;
    }
    // These strings end at BEL or at ESC followed by a backslash; an unterminated one runs to the
    // end of the text.
    if (kind == ']' || kind == 'P' || kind == '_' || kind == '^' || kind == 'X') { // OSC and strings: to BEL or ST
        while (k < text.size()) {
            if (text[k] == '\a')
                return k + 1;
            if (text[k] == '\x1b' && k + 1 < text.size() && text[k + 1] == '\\')
                return k + 2;
            ++k;
        }
        return k;
    }
    // Example "\x1b(B": '(' is an intermediate, so 'B' is read as the final byte. "\x1bM" ends
    // right after 'M'.
    while (kind >= 0x20 && kind <= 0x2F && k < text.size()) // intermediates before a final byte
        kind = text[k++];
    return k;
}

std::string strip_terminal_sequences(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '\x1b') {
            i = skip_escape(text, i);
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

} // namespace

std::optional<std::string> path_from_shell_output(std::string_view output)
{
    // Decoding lossily first lets non-UTF-8 output still be searched for the markers.
    std::string decoded = platform::utf8_lossy(output);
    std::size_t first = decoded.find(env_marker);
    if (first == std::string::npos)
        return std::nullopt;
    std::size_t start = first + env_marker.size();
    // Without a second marker the piece runs to the end of the output.
    std::size_t second = decoded.find(env_marker, start);
    std::string_view piece =
        std::string_view(decoded).substr(start, second == std::string::npos ? std::string::npos : second - start);
    // Skipping escape bytes can split a multi-byte character, so the stripped text is decoded
    // again.
    std::string cleaned = platform::utf8_lossy(strip_terminal_sequences(piece));

    std::optional<std::string> path;
    std::string_view rest = cleaned;
    // Every PATH line replaces the one before, so the last one wins.
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        std::size_t equals = line.find('=');
        // The key must be exactly PATH; a value that contains '=' keeps everything after the first
        // one.
        if (equals != std::string_view::npos && line.substr(0, equals) == "PATH")
            path = std::string(line.substr(equals + 1));
    }
    return path;
}

void refresh_path_from_login_shell()
{
    platform::ProcessOptions options;
    // The shell gets an empty standard input.
    options.stdin_data = std::string();
    options.extra_env = {{"DISABLE_AUTO_UPDATE", "true"}};
    std::error_code ignored;
    // value_or evaluates current_path every time; if it fails too, the ignored error leaves an
    // empty path.
    options.working_dir = platform::home_dir().value_or(std::filesystem::current_path(ignored));

    auto run = platform::run_process(login_shell(), {"-ilc", env_script}, options);
    // A shell that cannot start, or exits with a failure, leaves PATH untouched.
    if (!run || !run->success())
        return;
    if (auto path = path_from_shell_output(run->stdout_data))
        ::setenv("PATH", path->c_str(), 1);
}

void remove_stale_write_temporaries()
{
    // The files we replace atomically, grouped by the folder they lie in.
    std::map<std::filesystem::path, std::vector<std::string>> targets;
    // Grouping by folder gives each folder one call with all its names, e.g. two files in the same
    // folder give one scan.
    auto add = [&targets](const std::filesystem::path& file) {
        targets[file.parent_path()].push_back(file.filename().native());
    };
    add(config::get_config_path());
    // No shortcut file path means nothing is added for it.
    if (auto shortcut = shortcuts::get_config_path())
        add(*shortcut);
    add(models::get_config_path());
    for (const auto& [folder, names] : targets)
        platform::remove_stale_temporaries(folder, names);
}

// Uses the default system output, not a recorder's, since no recorder may exist yet.
void restore_audio_state_of_ended_run() { audio::restore_audio_state_of_ended_run(*platform::default_system_output()); }

void end_cleanly_when_display_lost(platform::StateRegistry& states)
{
    audio::AudioRecorder& recorder = states.get<audio::AudioRecorder>();
    // The recorder is looked up once, now. The callback keeps only a reference, which relies on
    // `states` outliving the process's threads; the cancel's result is dropped.
    platform::end_process_when_display_lost([&recorder] { (void)audio::cancel_recording(recorder); });
}

void register_managed_states(platform::StateRegistry& states, const shortcuts::ShortcutConfig& shortcut)
{
    states.manage(std::make_shared<audio::AudioRecorder>());
    // The download progress starts at 0.
    states.manage(std::make_shared<models::DownloadProgress>(std::uint8_t{0}));
    models::LocalModelManager registry = models::init_model_manager();
    // Removal uses the folder init_model_manager found, before the manager goes into `states`.
    models::remove_stale_partial_files(registry.models_dir);
    states.manage(std::make_shared<models::ModelManager>(std::move(registry)));
    states.manage(std::make_shared<shortcuts::ShortcutManager>(shortcut));
}

} // namespace app
