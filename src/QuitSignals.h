#pragma once

#include <QObject>

#include <csignal>
#include <functional>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP (a logout, `kill`, Ctrl+C in a terminal) into a call on
// the GUI thread. The handler itself only writes the signal's number to a pipe, which is
// all a signal handler may safely do; the event loop reads it and calls `on_signal` with
// that number. A signal that was ignored before is left ignored. One instance at a time;
// the handling before it comes back when it goes.
class QuitSignals : public QObject
{
    Q_OBJECT
public:
    explicit QuitSignals(std::function<void(int signal)> on_signal, QObject *parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals &) = delete;
    QuitSignals &operator=(const QuitSignals &) = delete;

    // True when the pipe and the handlers are in place.
    bool installed() const { return notifier_ != nullptr; }

    // SIGTERM, SIGINT and SIGHUP.
    static constexpr int signal_count = 3;

private:
    void read_signals();

    std::function<void(int)> on_signal_;
    int pipe_[2] = {-1, -1};
    // How each signal was handled before, given back on destruction.
    struct sigaction previous_[signal_count] = {};
    QSocketNotifier *notifier_ = nullptr;
};
