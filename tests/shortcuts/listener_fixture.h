#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/utilities/state_registry.h"
#include "shortcuts/listener_cells.h"
#include "support/recording_app_handle.h"
#include "support/test_env.h"
#include "ui/application_context.h"

namespace shortcuts_test {

// A temporary home and the key listener's cells emptied before and after,
// with a recording application at hand.
class ListenerCellsTest : public ::testing::Test {
protected:
    void SetUp() override { clear_cells(); }
    void TearDown() override { clear_cells(); }

    static void clear_cells()
    {
        *shortcuts::CURRENT_SHORTCUT.lock() = std::nullopt;
        *shortcuts::SHORTCUT_RECORDING.lock() = false;
        *shortcuts::APP_HANDLE.lock() = std::nullopt;
    }

    test_env::TempEnvironment env;
    platform::StateRegistry states;
    std::shared_ptr<platform::RecordingAppHandle> app =
        std::make_shared<platform::RecordingAppHandle>(ui::window_declarations());
};

} // namespace shortcuts_test
