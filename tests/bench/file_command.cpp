// The file command end to end through the test host (upload as the front end
// sends it, conversion, transcription, the history record), against
// whisper-cli on the file already converted.

#include "bench/benchmarks.h"

#include <string>

#include "bench/figures.h"
#include "models/model_paths.h"
#include "models/state_file.h"
#include "platform/process.h"
#include "support/test_env.h"

namespace bench {

namespace {

namespace fs = std::filesystem;

// The registry the host loads at start: `model_file` installed and active.
void install_model(const test_env::TempEnvironment& env, const fs::path& model_file)
{
    models::LocalModelManager manager;
    manager.models_dir = models::models_dir_for(env.home()).string();
    manager.installed_models = {{"Bench", model_file.string(), "bin", 1, std::nullopt, std::nullopt}};
    manager.active_model = "Bench";
    if (auto saved = models::save_state_to(models::config_path_for(env.home()), manager); !saved)
        fail("model registry: " + saved.error());
}

// JSON.stringify({fileData: Array.from(bytes), fileName}) without the braces.
std::string upload_arguments(const std::string& bytes, const std::string& name)
{
    std::string text = "\"fileData\":[";
    text.reserve(bytes.size() * 4 + 64);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            text += ',';
        text += std::to_string(static_cast<unsigned char>(bytes[i]));
    }
    return text + "],\"fileName\":\"" + name + "\"";
}

} // namespace

int file_command_benchmark(const Arguments& args)
{
    const fs::path model = args.text(0);
    const fs::path upload = args.text(1);
    const std::string converted = args.text(2);
    const std::string cli = args.text(3);
    const int pairs = static_cast<int>(args.number(4, 5));
    if (model.empty() || upload.empty() || converted.empty() || cli.empty())
        fail("usage: file-command MODEL UPLOAD CONVERTED_WAV WHISPER_CLI [PAIRS]");

    test_env::TempEnvironment env;
    install_model(env, model);
    const std::string arguments = upload_arguments(test_env::read_text(upload), upload.filename().string());
    const std::vector<std::string> cli_args = whisper_cli_arguments(model.string(), converted);
    test_env::HostClient host(env);
    int id = 0;
    auto ours = [&] {
        // The line is made before the clock starts: the front end has its
        // text ready when it sends it.
        const std::string line =
            "{\"id\":" + std::to_string(++id) + ",\"cmd\":\"transcribe_audio_file\",\"args\":{" + arguments + "}}";
        test_env::Json answer;
        const double took = seconds([&] {
            host.send_raw(line);
            answer = host.wait_answer(id, std::chrono::minutes(5));
        });
        if (!answer.contains("ok"))
            fail("transcribe_audio_file: " + answer.dump() + "\n" + host.stderr_text());
        return took;
    };
    std::string cli_text;
    auto anchor = [&] { return time_whisper_cli(cli, cli_args, cli_text); };
    ours();
    anchor();
    print_row("file command through the test host: upload, conversion, transcription (vs whisper-cli on the "
              "converted file)",
              "s", run_pairs("file command", pairs, ours, anchor));
    return 0;
}

} // namespace bench
