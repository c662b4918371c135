#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

namespace test_support {

// A helper program that reports what it sees on stdout, one line each, read line by line;
// commands go to its stdin. On destruction its stdin is closed and it is given three
// seconds to end before it is killed.
class ReportingProcess
{
public:
    ReportingProcess() = default;
    ~ReportingProcess();
    ReportingProcess(const ReportingProcess &) = delete;
    ReportingProcess &operator=(const ReportingProcess &) = delete;

    // Starts `program` with the X11 platform plugin; false when it does not start.
    bool start(const QString &program, const QStringList &arguments);

    // Lines received until one that starts with `prefix` (that one included); empty when
    // none came within the time.
    QStringList lines_until(const QString &prefix, int timeout_ms = 5000);
    // The first line starting with `prefix` from now on; empty when none came in time.
    QString next_line_starting(const QString &prefix, int timeout_ms = 5000);
    // Every line that came within a short while from now.
    QStringList drain();
    // One command line to the program's stdin.
    void send(const QByteArray &command);
    // The program's process id.
    qint64 process_id() const;
    // Waits for the program to end by itself: its exit status, or none when it did not
    // end in time or was killed by a signal.
    std::optional<int> wait_for_exit(int timeout_ms);

private:
    void read_available();

    QProcess process_;
    QStringList pending_;
};

} // namespace test_support
