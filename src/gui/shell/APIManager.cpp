#include "gui/shell/APIManager.h"

#include "Common.h"
#include "format/JsonText.h"

#include <QByteArray>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace {

// The web client's own lines go to standard output whole, from whichever thread.
void print_line(const std::string &line)
{
    std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

constexpr int STOP_POLL_MS = 50;

// Runs a local event loop until `done` holds (tested whenever `signal` fires), the time
// limit passes (none when timeout_ms is 0), or the thread is asked to stop because the
// application quits.
template <class Sender, class Signal>
void wait_until(Sender *sender, Signal signal, int timeout_ms, const std::function<bool()> &done)
{
    QThread *const self = QThread::currentThread();
    if (done() || self->isInterruptionRequested())
        return;
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, [&loop, &done] {
        if (done())
            loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (timeout_ms > 0)
        limit.start(timeout_ms);
    QTimer stop_poll;
    QObject::connect(&stop_poll, &QTimer::timeout, &loop, [&loop, self] {
        if (self->isInterruptionRequested())
            loop.quit();
    });
    stop_poll.start(STOP_POLL_MS);
    loop.exec();
}

} // namespace

APIManager::APIManager()
{
    DEBUG = Common::debug_level();
    if (DEBUG != 0)
        print_line("DEBUG : " + std::to_string(DEBUG));
    base_url = Common::setting("TAVREL_UPDATE_URL");
    probe_address = Common::setting("TAVREL_PROBE_HOST");
    threads.clear();
    // The client's own lines (the service's answer and its errors) are printed whatever
    // the process-wide switch says; they stay short, since the answer is capped.
    DEBUG = 1;
    maintenance_error = api_response::maintenance_error();
    connection_error = api_response::connection_error();
    base_error = api_response::base_error();
}

void APIManager::get_current_version(Callback callback)
{
    APIManager client = *this;
    client.threads.clear();
    auto *thread = new WorkerThread([client] { return client._get_current_version(); });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    QObject::connect(thread->worker_signals, &WorkerSignals::result, thread->worker_signals,
                     std::move(callback), Qt::QueuedConnection);
    thread->start();
    threads.append(thread);
}

APIResponse APIManager::_get_current_version() const
{
    try {
        if (base_url.isEmpty() || is_offline())
            return connection_error;
        return ask_service();
    } catch (const std::exception &error) {
        if (DEBUG != 0)
            print_line(std::string("Error: ") + error.what());
        return base_error;
    } catch (...) {
        if (DEBUG != 0)
            print_line("Error: unknown failure");
        return base_error;
    }
}

bool APIManager::is_offline() const
{
    if (probe_address.isEmpty())
        return true;
    const QUrl address(QStringLiteral("tcp://") + probe_address, QUrl::StrictMode);
    if (!address.isValid() || address.host().isEmpty() || !address.path().isEmpty())
        return true;
    const quint16 port = static_cast<quint16>(address.port(DEFAULT_PROBE_PORT));

    QTcpSocket socket;
    socket.connectToHost(address.host(), port);
    const auto settled = [&socket] {
        const auto state = socket.state();
        return state == QAbstractSocket::ConnectedState
            || state == QAbstractSocket::UnconnectedState;
    };
    wait_until(&socket, &QAbstractSocket::stateChanged, connect_timeout_ms, settled);
    const bool online = socket.state() == QAbstractSocket::ConnectedState;
    socket.abort();
    return !online;
}

APIResponse APIManager::ask_service() const
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(base_url + QStringLiteral("/get_current_version")));
    request.setTransferTimeout(transfer_timeout_ms);
    std::unique_ptr<QNetworkReply> reply(network.post(request, QByteArray()));
    // The answer is taken as it arrives and the transfer ends one byte past the limit, so
    // an endless or huge answer costs no more than the limit.
    reply->setReadBufferSize(MAX_ANSWER_BYTES + 1);
    QByteArray body;
    bool too_large = false;
    const auto take = [&reply, &body, &too_large] {
        body += reply->read(MAX_ANSWER_BYTES + 1 - body.size());
        if (body.size() > MAX_ANSWER_BYTES && !too_large) {
            too_large = true;
            reply->abort();
        }
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), take);
    const auto done = [&reply] { return reply->isFinished(); };
    wait_until(reply.get(), &QNetworkReply::finished, 0, done);
    if (!reply->isFinished()) {
        // The application is quitting: end quietly, nobody waits for the answer.
        reply->abort();
        return base_error;
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() != 200)
        return maintenance_error;
    if (!too_large)
        take();
    if (!too_large && (reply->error() != QNetworkReply::NoError || !status.isValid())) {
        const QString text = reply->error() != QNetworkReply::NoError
            ? reply->errorString()
            : QStringLiteral("no HTTP status in the answer");
        if (DEBUG != 0)
            print_line("Error: " + text.toStdString());
        return base_error;
    }

    if (too_large || body.size() > MAX_ANSWER_BYTES) {
        if (DEBUG != 0)
            print_line("Error: the answer is larger than " + std::to_string(MAX_ANSWER_BYTES / 1024)
                       + " KiB");
        return base_error;
    }
    const Format::Result<APIResponse> answer = Format::JsonText::parse(body, ANSWER_LIMITS);
    body.clear();
    if (!answer) {
        if (DEBUG != 0)
            print_line("Error: " + answer.error().toStdString());
        return base_error;
    }
    if (DEBUG != 0) {
        // Written without recursion; the answer is small and shallow by now anyway.
        const Format::Result<std::string> text = Format::JsonText::dump(answer.value());
        print_line("response: " + (text ? text.value() : text.error().toStdString()));
    }
    if (answer.value().is_object() && answer.value().contains("version"))
        return answer.value();
    return base_error;
}
