// What the running instance does with the requests a later start hands it:
// the same paths as the tray menu, the shortcut and Escape.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "app/single_instance.h"
#include "shortcuts/listener_cells.h"
#include "support/recording_app_handle.h"
#include "ui/application_context.h"

namespace {

using platform::InstanceRequest;
using platform::Json;

// The record shape the test expects for a window operation; event() gives the shape for an emitted
// event, whose payload is null here.
Json op(const std::string& window, const std::string& name) { return {{"window", window}, {"op", name}}; }
Json event(const std::string& name) { return {{"event", name}, {"payload", nullptr}}; }

class InstanceRequests : public ::testing::Test {
protected:
    // Cells are cleared before the handle is stored, so a recording flag left true by another test
    // cannot change what Toggle does here.
    void SetUp() override
    {
        clear_cells();
        shortcuts::store_listener_app({app, nullptr});
    }
    void TearDown() override { clear_cells(); }

    // These cells are process-wide, so TearDown clears them as well; otherwise the app handle
    // would outlive the fixture that owns it.
    static void clear_cells()
    {
        *shortcuts::SHORTCUT_RECORDING.lock() = false;
        *shortcuts::APP_HANDLE.lock() = std::nullopt;
    }

    // Returns only the records these requests added: with 3 earlier records, the slice starts at
    // index 3, so calls in the same test are compared one at a time.
    std::vector<Json> handle(std::initializer_list<InstanceRequest> requests)
    {
        std::size_t before = app->records().size();
        for (InstanceRequest request : requests)
            app::handle_instance_request(app, request);
        auto records = app->records();
        return {records.begin() + static_cast<long>(before), records.end()};
    }

    std::shared_ptr<platform::RecordingAppHandle> app =
        std::make_shared<platform::RecordingAppHandle>(ui::window_declarations());
};

TEST_F(InstanceRequests, AStartShowsTheMainWindowAsTheTraysFirstItemDoes)
{
    EXPECT_EQ(handle({InstanceRequest::Activate}),
              (std::vector<Json>{op("main", "show"),
                                 op("main", "focus"),
                                 {{"window", "main"}, {"op", "eval"}, {"script", "window.location.href = 'file'"}}}));
}

TEST_F(InstanceRequests, ToggleStartsAndStopsAsTheShortcutDoesAndCancelIsEscape)
{
    // A first Toggle shows the recorder before emitting start-recording and sets the shared flag;
    // the second only emits stop-recording and clears it.
    EXPECT_EQ(handle({InstanceRequest::Toggle}), (std::vector<Json>{op("recorder", "show"), event("start-recording")}));
    EXPECT_TRUE(*shortcuts::SHORTCUT_RECORDING.lock());
    EXPECT_EQ(handle({InstanceRequest::Toggle}), (std::vector<Json>{event("stop-recording")}));
    EXPECT_FALSE(*shortcuts::SHORTCUT_RECORDING.lock());

    // Started, then cancelled: the recorder hides and nothing is emitted.
    EXPECT_EQ(handle({InstanceRequest::Toggle, InstanceRequest::Cancel}),
              (std::vector<Json>{op("recorder", "show"), event("start-recording"), op("recorder", "hide")}));
    // Cancel clears the flag as a stop would, but nothing is emitted.
    EXPECT_FALSE(*shortcuts::SHORTCUT_RECORDING.lock());
    // Nothing running and nothing shown: cancelling does nothing.
    EXPECT_EQ(handle({InstanceRequest::Cancel}), std::vector<Json>{});
}

TEST_F(InstanceRequests, QuitEndsTheAppAsTheTraysQuitDoes)
{
    // Quit logs one exit with status 0 and nothing else, just as the tray's Quit does.
    EXPECT_EQ(handle({InstanceRequest::Quit}), (std::vector<Json>{{{"exit", 0}}}));
}

} // namespace
