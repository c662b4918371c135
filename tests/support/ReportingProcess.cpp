/*
 * Runs a helper program and turns its stdout into a queue of whole lines that tests search or
 * empty. Output enters the queue only through read_available, mostly after a short blocking wait,
 * so the caller needs no running event loop. Lines taken from the queue are not put back, so a
 * later search starts after the previous match.
 */
#include "ReportingProcess.h"

#include <QProcessEnvironment>
#include <chrono>
#include <thread>

namespace test_support {

ReportingProcess::~ReportingProcess()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.closeWriteChannel();
    if (!process_.waitForFinished(3000)) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

bool ReportingProcess::start(const QString &program, const QStringList &arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Replaces an inherited value, such as the offscreen default that the test main sets.
    env.insert("QT_QPA_PLATFORM", "xcb");
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(program, arguments);
    return process_.waitForStarted(5000);
}

void ReportingProcess::read_available()
{
    // A line still lacking its newline stays in QProcess until the rest arrives.
    while (process_.canReadLine())
        pending_ << QString::fromUtf8(process_.readLine()).trimmed();
}

QStringList ReportingProcess::lines_until(const QString &prefix, int timeout_ms)
{
    QStringList taken;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        while (!pending_.isEmpty()) {
            const QString line = pending_.takeFirst();
            taken << line;
            if (line.startsWith(prefix))
                return taken;
        }
        // Checked only once the queue is empty, so queued lines are searched even with a timeout
        // of 0. On a timeout the lines taken so far are dropped.
        if (std::chrono::steady_clock::now() > deadline)
            return {};
        process_.waitForReadyRead(50);
        read_available();
    }
}

QString ReportingProcess::next_line_starting(const QString &prefix, int timeout_ms)
{
    const QStringList lines = lines_until(prefix, timeout_ms);
    return lines.isEmpty() ? QString() : lines.last();
}

QStringList ReportingProcess::drain()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    process_.waitForReadyRead(50);
    read_available();
    QStringList all = pending_;
    pending_.clear();
    return all;
}

void ReportingProcess::send(const QByteArray &command)
{
    process_.write(command + '\n');
    process_.waitForBytesWritten(1000);
}

qint64 ReportingProcess::process_id() const { return process_.processId(); }

std::optional<int> ReportingProcess::wait_for_exit(int timeout_ms)
{
    // waitForFinished returns false for a process that has already ended, so the state is tested
    // first.
    if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(timeout_ms))
        return std::nullopt;
    read_available();
    if (process_.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return process_.exitCode();
}

} // namespace test_support
