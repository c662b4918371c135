#include "QuitSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

namespace {

constexpr int handled_signals[] = {SIGTERM, SIGINT, SIGHUP};
static_assert(std::size(handled_signals) == std::size_t(QuitSignals::signal_count));

// The pipe's writing end, for the handler.
std::atomic<int> signal_pipe{-1};
static_assert(std::atomic<int>::is_always_lock_free);

void on_quit_signal(int signal)
{
    const int saved_errno = errno;
    const int fd = signal_pipe.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal);
        // A full pipe already holds a signal that the event loop will read.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved_errno;
}

} // namespace

QuitSignals::QuitSignals(std::function<void(int)> on_signal, QObject *parent)
    : QObject(parent), on_signal_(std::move(on_signal))
{
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipe_[0] = pipe_[1] = -1;
        return;
    }
    signal_pipe = pipe_[1];
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::read_signals);
    struct sigaction action = {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(handled_signals); ++i) {
        // A signal that was ignored when the program started (as nohup ignores a hangup)
        // stays ignored: whoever started it asked for that.
        ::sigaction(handled_signals[i], nullptr, &previous_[i]);
        if (previous_[i].sa_handler != SIG_IGN)
            ::sigaction(handled_signals[i], &action, nullptr);
    }
}

QuitSignals::~QuitSignals()
{
    if (notifier_ == nullptr)
        return;
    for (std::size_t i = 0; i < std::size(handled_signals); ++i)
        ::sigaction(handled_signals[i], &previous_[i], nullptr);
    signal_pipe = -1;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

void QuitSignals::read_signals()
{
    unsigned char bytes[16];
    int last = 0;
    ssize_t count;
    while ((count = ::read(pipe_[0], bytes, sizeof bytes)) > 0)
        last = bytes[count - 1];
    if (last != 0 && on_signal_)
        on_signal_(last);
}
