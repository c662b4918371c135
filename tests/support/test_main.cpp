#include "platform/ScreenInfo.h"

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Widget tests need no display; tests that want a real X server pick "xcb" themselves.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("DEBUG"))
        qputenv("DEBUG", "0");
    // Settings that name a network peer may be exported in the shell that runs the tests;
    // tests that want a peer set their own, on loopback.
    qunsetenv("TAVREL_UPDATE_URL");
    qunsetenv("TAVREL_PROBE_HOST");
    ::testing::InitGoogleTest(&argc, argv);
    // As the program does.
    platform::prepare_display();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
