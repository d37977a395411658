// The window tests' entry: the layer started as the program starts it, on
// Qt's offscreen platform, or on the one VINDREL_UI_TESTS_PLATFORM names
// (wayland, under the headless compositor of scripts/checks/wayland.sh).
#include "platform/ui/layer_start.h"
#include "platform/ui/ui_testing.h"
#include "platform/version/package_lookup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

int main(int argc, char **argv)
{
    const char *platform = std::getenv("VINDREL_UI_TESTS_PLATFORM");
    qputenv("QT_QPA_PLATFORM", platform != nullptr && *platform != '\0' ? platform : "offscreen");
    std::unique_ptr<QApplication> app = vdplat::ui::StartUiLayer(argc, argv);
    if (!app)
        return 1;
    // A test that forgets to close a dialog fails instead of hanging.
    vdplat::ui::testing::SetLoopWatchdog(20000);
    // Descriptions are checked as a machine of any speed gives them: a
    // question waits for the package index however long reading it takes.
    version::SetPackageIndexWait(std::chrono::minutes(1));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
