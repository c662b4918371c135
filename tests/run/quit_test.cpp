// Quitting the program while a run is on.
#include "TestSupport.h"

#include <QProcessEnvironment>
#include <gtest/gtest.h>

TEST(QuitDuringARun, StopsTheRunWaitsForItsThreadAndLeavesNothingHeld)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const char *name : {"TAVREL_UPDATE_URL", "TAVREL_PROBE_HOST", "TAVREL_SITE_URL"})
        environment.remove(QString::fromLatin1(name));
    const test_support::ProcessResult result = test_support::run_process(
        test_support::bin_dir() + QStringLiteral("/run_quit_helper"), {}, environment.toStringList(),
        test_support::bin_dir());
    ASSERT_TRUE(result.finished) << result.std_err.toStdString();
    EXPECT_EQ(result.exit_code, 0) << result.std_err.toStdString();
    EXPECT_EQ(result.std_out, "quit\nnothing held\n") << result.std_err.toStdString();
}
