// Downloads by several processes of the test host sharing one home: each
// writes a partial file of its own, and what a killed one leaves is removed
// when the next one starts.
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sha1.h"
#include "support/child_process.h"
#include "support/test_env.h"
#include "support/test_http_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using model_tests::Gate;
using model_tests::TestHttpServer;
using test_env::HostClient;
using test_env::Json;

// One mebibyte of model data, shared by every route and checked byte for byte after a download.
const std::string body = model_tests::model_bytes(1 << 20);

class SharedHomeDownloads : public ::testing::Test {
protected:
    // Opening the gate lets any handler still blocked in release.wait return, so the server can
    // stop even when a test ends early.
    void TearDown() override { release.open(); }

    // Sends the first half of the body, then the rest once `release` opens.
    httplib::Server::Handler half_then_wait()
    {
        // The size given to set_content_provider is the whole body, so the client sees a
        // full-length transfer that stalls halfway.
        return [this](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(body.size(), "application/octet-stream",
                                          [this](std::size_t, std::size_t, httplib::DataSink& sink) {
                                              std::size_t half = body.size() / 2;
                                              sink.write(body.data(), half);
                                              // Blocks the server thread until the test opens the
                                              // gate, which keeps the client's progress at 50 %.
                                              release.wait();
                                              return sink.write(body.data() + half, body.size() - half);
                                          });
        };
    }

    // Points the host at the test server, and gives Small and Medium the same expected size and
    // SHA-1, written as "Small:1048576:" followed by the hex digest.
    std::vector<std::string> host_flags() const
    {
        platform::Sha1 digest;
        digest.update(body);
        std::string check = ":" + std::to_string(body.size()) + ":" + digest.hex_digest();
        return {"--model-repository", server.base_url(),    "--model-file-check",
                "Small" + check,      "--model-file-check", "Medium" + check};
    }

    // Starts a download and waits until half of it has arrived.
    static int download_to_the_middle(HostClient& host, const std::string& name)
    {
        // send_command does not wait for the answer; the id is kept so that wait_answer can
        // collect it later.
        int id = host.send_command("download_model", {{"modelName", name}});
        // Polls for up to 30 s. Progress reaches 50 only once the first half of the body has
        // arrived.
        bool halfway = test_env::poll_until(30s, [&] { return host.call("get_download_progress")["ok"] == 50; });
        EXPECT_TRUE(halfway) << name << " never reached 50 %";
        return id;
    }

    fs::path models_dir() const { return env.home() / ".local/share/lirra/models"; }
    // The names in a model's folder other than its model file.
    std::vector<std::string> partial_files(const std::string& name) const
    {
        std::vector<std::string> names;
        std::error_code ignored;
        // The error_code form makes a missing folder give an empty list instead of throwing.
        for (fs::directory_iterator entries(models_dir() / name, ignored), end; entries != end; ++entries)
            if (entries->path().filename() != name + ".bin")
                names.push_back(entries->path().filename().string());
        return names;
    }

    test_env::TempEnvironment env;
    Gate release;
    TestHttpServer server;
};

TEST_F(SharedHomeDownloads, TwoProcessesDownloadingOneModelKeepTheirOwnFiles)
{
    // Atomic because the server may run each request on a thread of its own.
    std::atomic<int> requests{0};
    auto first = half_then_wait();
    server.routes().Get("/resolve/main/ggml-small.bin",
                        [&](const httplib::Request& request, httplib::Response& response) {
                            // Only the first request stalls halfway; any later request for the
                            // same file fails.
                            if (++requests == 1)
                                return first(request, response);
                            // The second process's transfer is cut short: its download fails.
                            response.set_content_provider(body.size(), "application/octet-stream",
                                                          [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                                              // Returning false after 1000 bytes ends the
                                                              // transfer, which makes that download fail.
                                                              sink.write(body.data(), 1000);
                                                              return false;
                                                          });
                        });
    server.start();
    HostClient patient(env, host_flags());
    HostClient hasty(env, host_flags());

    int running = download_to_the_middle(patient, "Small");
    // Issued while the first download is held halfway, so both processes write the same model at
    // the same time.
    Json failed = hasty.call("download_model", {{"modelName", "Small"}});
    // Opened only after the failure, so the first download finishes after the second process has
    // cleaned up.
    release.open();
    Json finished = patient.wait_answer(running);

    EXPECT_EQ(failed["err"].get<std::string>().rfind("Erreur lors du téléchargement: ", 0), 0u) << failed;
    EXPECT_EQ(finished["ok"], "Modèle Small téléchargé avec succès") << finished;
    EXPECT_EQ(test_env::read_text(models_dir() / "Small/Small.bin"), body);
    // Neither the failed download's partial file nor the finished one's is left behind.
    EXPECT_EQ(partial_files("Small"), std::vector<std::string>{});
}

TEST_F(SharedHomeDownloads, WhatAKilledProcessLeftIsRemovedAtTheNextStart)
{
    // Both models stall halfway, so each download stays running until the gate opens.
    server.routes().Get("/resolve/main/ggml-medium.bin", half_then_wait());
    server.routes().Get("/resolve/main/ggml-small.bin", half_then_wait());
    server.start();
    // An installed model, kept whole: only downloads' files go.
    fs::create_directories(models_dir() / "Mine");
    test_env::write_text(models_dir() / "Mine/Mine.bin", "weights");
    test_env::write_text(models_dir() / "Mine/notes.txt", "mine");

    HostClient killed(env, host_flags());
    download_to_the_middle(killed, "Medium");
    // Killed in the middle, so the process cannot remove its own partial file.
    killed.kill_now();
    std::vector<std::string> left = partial_files("Medium");
    ASSERT_EQ(left.size(), 1u) << "the killed download's partial file";
    // The same dead writer's file beside an installed model.
    const std::string writer_part = left[0].substr(std::string(".Medium.bin").size());
    test_env::write_text(models_dir() / "Mine" / (".Mine.bin" + writer_part), "partial");

    // A live process whose running download must survive the next start.
    HostClient living(env, host_flags());
    int running = download_to_the_middle(living, "Small");
    ASSERT_EQ(partial_files("Small").size(), 1u);

    // Starting this third process triggers the cleanup; the call makes sure it has finished
    // starting.
    HostClient next(env, host_flags());
    Json installed = next.call("get_installed_models");

    // The dead download's folder held nothing but its partial file, so the folder goes too.
    EXPECT_FALSE(fs::exists(models_dir() / "Medium")) << "the dead download's file and its folder";
    EXPECT_EQ(partial_files("Small").size(), 1u) << "a running download's file stays";
    EXPECT_EQ(test_env::read_text(models_dir() / "Mine/Mine.bin"), "weights");
    // Only the dead writer's file is removed from Mine's folder; the model file and notes.txt
    // stay.
    EXPECT_EQ(partial_files("Mine"), std::vector<std::string>{"notes.txt"});
    EXPECT_TRUE(installed.contains("ok")) << installed;

    // Only now is the living download allowed to finish, which shows the cleanup did not break it.
    release.open();
    EXPECT_EQ(living.wait_answer(running)["ok"], "Modèle Small téléchargé avec succès");
    EXPECT_EQ(test_env::read_text(models_dir() / "Small/Small.bin"), body);
}

} // namespace
