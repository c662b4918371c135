// Quitting the program while a run is on, while it is starting, and while a save fails.
#include "TestSupport.h"

#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <csignal>

namespace {

// Starts the helper as a child process and hands back its exit code and both output streams. An
// empty mode passes no argument at all rather than an empty one.
test_support::ProcessResult run_helper(const QString &mode)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Values set in the caller's shell would otherwise be inherited, since the environment starts
    // as a copy of this process's own.
    for (const char *name : {"TAVREL_UPDATE_URL", "TAVREL_PROBE_HOST", "TAVREL_SITE_URL"})
        environment.remove(QString::fromLatin1(name));
    // A model-file key of this test's own.
    QByteArray key(32, '\0');
    // fillRange counts 32-bit words, not bytes: 32 / 4 = 8 words fill the whole key. A size that
    // is no multiple of 4 would leave its last bytes zero.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(key.data()), key.size() / 4);
    environment.insert(QStringLiteral("TAVREL_MODEL_KEY"),
                       QString::fromLatin1(key.toBase64(QByteArray::Base64UrlEncoding)));
    QStringList args;
    if (!mode.isEmpty())
        args << mode;
    return test_support::run_process(test_support::bin_dir() + QStringLiteral("/run_quit_helper"), args,
                                     environment.toStringList(), test_support::bin_dir());
}

} // namespace

TEST(QuitDuringARun, StopsTheRunWaitsForItsThreadAndLeavesNothingHeld)
{
    const test_support::ProcessResult result = run_helper({});
    ASSERT_TRUE(result.finished) << result.std_err.toStdString();
    EXPECT_EQ(result.exit_code, 0) << result.std_err.toStdString();
    // The whole output is compared, so an extra, missing or reordered line fails too.
    EXPECT_EQ(result.std_out.toStdString(), "quit\nnothing held\n") << result.std_err.toStdString();
}

TEST(QuitDuringARun, ACloseOrASignalWhileTheRunStartsHoldsForThatRun)
{
    struct Row
    {
        const char *mode;
        int exit_code;
    };
    // A close ends with status 0, a signal with 128 plus its number: SIGTERM is 15, which gives
    // 143.
    const Row rows[] = {{"close-while-starting", 0}, {"signal-while-starting", 128 + SIGTERM}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.mode);
        const test_support::ProcessResult result = run_helper(QString::fromLatin1(row.mode));
        // A helper that does not finish ends the whole test here, so later rows are not tried.
        ASSERT_TRUE(result.finished) << result.std_err.toStdString();
        EXPECT_EQ(result.exit_code, row.exit_code) << result.std_err.toStdString();
        // The run's thread had not started when the quit was handled; it never pressed a key.
        EXPECT_EQ(result.std_out.toStdString(), "stopped before start\nquit\nnothing pressed\nnothing held\n")
            << result.std_err.toStdString();
    }
}

TEST(QuitDuringASave, QuittingOnASignalTellsAFailedSaveOnStandardErrorInNoBox)
{
    const test_support::ProcessResult result = run_helper(QStringLiteral("quit-while-save-fails"));
    ASSERT_TRUE(result.finished) << result.std_err.toStdString();
    EXPECT_EQ(result.exit_code, 128 + SIGTERM) << result.std_err.toStdString();
    EXPECT_EQ(result.std_out.toStdString(), "save started\nquit\nnothing pressed\nnothing held\n")
        << result.std_err.toStdString();
    // Only a part of the message is looked for, so other text on standard error does no harm.
    EXPECT_TRUE(result.std_err.contains("The model could not be saved")) << result.std_err.toStdString();
}
