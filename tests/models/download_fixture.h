#pragma once

// The download tests' fixture: a temporary home, a registry, a loopback server.
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include <gtest/gtest.h>

#include "models/download.h"
#include "models/download_settings.h"
#include "models/model_manager.h"
#include "models/state_file.h"
#include "platform/sha1.h"
#include "support/test_env.h"

#include "expected_text.h"
#include "support/test_http_server.h"

namespace model_tests {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using models::LocalModel;
using models::LocalModelManager;

constexpr const char* small_file = "/resolve/main/ggml-small.bin";

// Serves `body` with its length announced, as pieces of the given sizes;
// before each piece after the first it waits at the matching gate.
inline httplib::Server::Handler pieces_handler(std::string body, std::vector<std::size_t> sizes,
                                               std::vector<Gate*> gates = {})
{
    return [body = std::move(body), sizes = std::move(sizes), gates = std::move(gates)](const httplib::Request&,
                                                                                        httplib::Response& response) {
        response.set_content_provider(body.size(), "application/octet-stream",
                                      [=](std::size_t, std::size_t, httplib::DataSink& sink) {
                                          std::size_t start = 0;
                                          for (std::size_t i = 0; i < sizes.size(); ++i) {
                                              if (i > 0 && i - 1 < gates.size())
                                                  gates[i - 1]->wait();
                                              sink.write(body.data() + start, sizes[i]);
                                              start += sizes[i];
                                          }
                                          return start == body.size();
                                      });
    };
}

inline std::string sha1_of(std::string_view bytes)
{
    platform::Sha1 digest;
    digest.update(bytes);
    return digest.hex_digest();
}

// The check a download of `name` must pass: the file is `body`.
inline models::ModelFileCheck check_of(const std::string& body) { return {body.size(), sha1_of(body)}; }

class DownloadTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        release.open();
        next_piece.open();
        models::reset_download_settings();
    }

    void start(const std::string& prefix = "")
    {
        server.start();
        models::set_model_repository(server.base_url() + prefix);
    }
    // The repository's file for `name` is `body`: what the download checks.
    void publish(const std::string& name, const std::string& body)
    {
        models::set_model_file_check(name, check_of(body));
    }
    std::expected<std::string, std::string> download(const std::string& name)
    {
        return models::download_model(name, progress, manager);
    }
    std::future<std::expected<std::string, std::string>> download_in_background(const std::string& name)
    {
        return std::async(std::launch::async, [this, name] { return download(name); });
    }
    std::optional<std::uint8_t> reported() { return models::get_download_progress(progress, manager); }
    // Waits until the running download reports `percent`.
    bool reaches(std::uint8_t percent)
    {
        for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
            if (reported() == percent)
                return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    fs::path models_dir() const { return env.home() / ".local/share/lirra/models"; }
    fs::path small_target() const { return models_dir() / "Small/Small.bin"; }
    LocalModelManager registry() const { return *manager.lock(); }
    LocalModelManager saved() const
    {
        return models::load_state_from(env.home() / ".local/share/lirra/config.json").value();
    }
    // What lies in the Small folder besides the model file itself.
    std::vector<std::string> partial_files() const
    {
        std::vector<std::string> names;
        std::error_code ignored;
        for (fs::directory_iterator entries(models_dir() / "Small", ignored), end; entries != end; ++entries)
            if (entries->path().filename() != "Small.bin")
                names.push_back(entries->path().filename().string());
        return names;
    }
    // A failed download leaves the registry as it was, unlocked, and no part file.
    void expect_nothing_registered(const LocalModelManager& before)
    {
        EXPECT_EQ(registry(), before);
        EXPECT_EQ(models::get_downloading_model(manager), std::nullopt);
        EXPECT_EQ(partial_files(), std::vector<std::string>{});
    }

    test_env::TempEnvironment env;
    models::ModelManager manager{models::init_model_manager()};
    models::DownloadProgress progress{std::uint8_t{0}};
    // Opened at tear-down, before the server stops, so no handler is left waiting.
    Gate release;
    Gate next_piece;
    TestHttpServer server;
};

} // namespace model_tests
