/*
 * Plays the web service for the update tests, over plain HTTP or TLS on the loopback address, and
 * supplies a throwaway certificate and a port that refuses connections. Each accepted socket
 * gathers bytes in on_data until one request is complete; the request is recorded first, then left
 * unanswered, held, flooded or answered, checked in that order. All of it runs from signals on the
 * thread that made the server, so a test has to keep its event loop turning while it waits. The
 * mode flags and the fixed answer are shared by all connections, so set them before the client
 * asks.
 */
#include "TestServers.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>

TestHttpServer::TestHttpServer(const TlsFiles *tls)
{
    if (tls) {
        auto ssl = std::make_unique<QSslServer>();
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        QFile cert_file(tls->certificate);
        QFile key_file(tls->key);
        if (cert_file.open(QIODevice::ReadOnly) && key_file.open(QIODevice::ReadOnly)) {
            config.setLocalCertificate(QSslCertificate(&cert_file, QSsl::Pem));
            config.setPrivateKey(QSslKey(&key_file, QSsl::Rsa, QSsl::Pem));
        }
        // The server asks the client for no certificate; checking the server's own certificate is
        // the client's part.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        ssl->setSslConfiguration(config);
        // A handshake the client refuses is the expected outcome; nothing to report.
        QObject::connect(ssl.get(), &QSslServer::errorOccurred, ssl.get(),
                         [](QSslSocket *socket, QAbstractSocket::SocketError) { socket->abort(); });
        server = std::move(ssl);
        tls_enabled = true;
    } else {
        server = std::make_unique<QTcpServer>();
    }
    // On a TLS server a connection becomes pending only after its handshake, so a client that
    // refuses the certificate never reaches on_connection and is not counted.
    QObject::connect(server.get(), &QTcpServer::pendingConnectionAvailable, this,
                     &TestHttpServer::on_connection);
    // Port 0 lets the system pick a free port, which is why base_url() asks the server for the
    // number.
    server->listen(QHostAddress::LocalHost, 0);
}

void TestHttpServer::answer(int status, const QByteArray &body)
{
    status_code = status;
    answer_body = body;
}

void TestHttpServer::redirect(const QByteArray &from_path, const QByteArray &to_path)
{
    redirect_from = from_path;
    redirect_to = to_path;
}

QString TestHttpServer::base_url() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(tls_enabled ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port());
}

void TestHttpServer::on_connection()
{
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        ++connection_count;
        socket->setParent(this);
        QObject::connect(socket, &QTcpSocket::readyRead, this,
                         [this, socket] { on_data(socket); });
    }
}

void TestHttpServer::on_data(QTcpSocket *socket)
{
    // A request may arrive in pieces, so the bytes so far are kept on the socket itself and each
    // connection has its own buffer.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const qsizetype header_end = buffer.indexOf("\r\n\r\n");
    if (header_end < 0)
        return;
    const QByteArray head = buffer.left(header_end);
    qsizetype length = 0;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    // The prefix is 15 characters long; without such a header the length stays 0.
    for (const QByteArray &line : head.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.toLower().startsWith("content-length:"))
            length = trimmed.mid(15).trimmed().toLongLong();
    }
    // With the header end at 40 and a length of 5, the request is complete at 40 + 4 + 5 = 49
    // bytes.
    if (buffer.size() < header_end + 4 + length)
        return;
    socket->setProperty("buffer", QByteArray());

    const QList<QByteArray> request_line = head.left(head.indexOf("\r\n")).split(' ');
    Request request;
    request.method = request_line.value(0);
    request.path = request_line.value(1);
    request.body = buffer.mid(header_end + 4, length);
    received.append(request);
    if (stalled)
        return;
    if (holding) {
        // The held pointer turns null if the socket is deleted meanwhile, and release() then skips
        // it.
        held.append({socket, request.path});
        return;
    }
    if (flooding) {
        // The announced length is never reached, so the client keeps reading. The bracket here and
        // those in each chunk open arrays that are never closed.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                      "Content-Length: 1000000000000\r\n\r\n[");
        QObject::connect(socket, &QTcpSocket::bytesWritten, this,
                         [this, socket] { send_flood(socket); });
        send_flood(socket);
        return;
    }

    send_answer(socket, request.path);
}

void TestHttpServer::release()
{
    holding = false;
    // The list is emptied before the first answer goes out, so each held request is answered once.
    for (const auto &[socket, path] : std::exchange(held, {}))
        if (socket)
            send_answer(socket, path);
}

void TestHttpServer::send_answer(QTcpSocket *socket, const QByteArray &path)
{
    QByteArray reply;
    if (!redirect_from.isEmpty() && path == redirect_from) {
        reply = "HTTP/1.1 302 Found\r\nLocation: " + redirect_to
            + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    } else {
        reply = "HTTP/1.1 " + QByteArray::number(status_code)
            + " Answer\r\nContent-Type: application/json\r\nContent-Length: "
            + QByteArray::number(answer_body.size()) + "\r\nConnection: close\r\n\r\n"
            + answer_body;
    }
    socket->write(reply);
    // The socket closes only after the reply just written has been sent.
    socket->disconnectFromHost();
}

void TestHttpServer::send_flood(QTcpSocket *socket)
{
    // A chunk is 3 * 16 * 1024 = 49152 bytes. A new one is added only while less than that is
    // waiting, so the queue stays below 98304 bytes however slowly the client reads.
    static const QByteArray chunk = QByteArray("[0,").repeated(16 * 1024);
    if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < chunk.size())
        socket->write(chunk);
}

SelfSignedCertificate::SelfSignedCertificate()
{
    files.certificate = folder.filePath(QStringLiteral("cert.pem"));
    files.key = folder.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                   files.key, QStringLiteral("-out"), files.certificate, QStringLiteral("-days"),
                   QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
    // If the tool cannot be started the wait fails too; ok stays false and failure may then be
    // empty.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        failure = QString::fromUtf8(openssl.readAllStandardError());
        return;
    }
    ok = QFile::exists(files.certificate) && QFile::exists(files.key);
}

quint16 closed_loopback_port()
{
    QTcpServer probe;
    // Binding to port 0 finds a free number; closing the probe again makes connections to it
    // refused.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
