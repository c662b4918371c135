#include "QuitSignals.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace {

// The handler a signal has now.
void (*handler_of(int signal))(int)
{
    struct sigaction now = {};
    ::sigaction(signal, nullptr, &now);
    return now.sa_handler;
}

} // namespace

TEST(QuitSignals, ASignalReachesTheEventLoopAndAnIgnoredOneStaysIgnored)
{
    // As nohup starts a program: a hangup is ignored.
    std::signal(SIGHUP, SIG_IGN);
    std::vector<int> received;
    {
        QuitSignals quit_signals([&received](int signal) { received.push_back(signal); });
        ASSERT_TRUE(quit_signals.installed());
        EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
        EXPECT_NE(handler_of(SIGTERM), SIG_DFL);

        // raise() returns once the handler has run: a byte it wrote is read at the next turn.
        ASSERT_EQ(std::raise(SIGHUP), 0);
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(received.empty()) << "an ignored hangup reached the event loop";
        ASSERT_EQ(std::raise(SIGTERM), 0);
        const QDeadlineTimer deadline(10000);
        while (received.empty() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(received, std::vector<int>{SIGTERM});
    }
    // What was there before comes back.
    EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
    EXPECT_EQ(handler_of(SIGTERM), SIG_DFL);
    EXPECT_EQ(handler_of(SIGINT), SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
}
