#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <memory>
#include <utility>

// A one-shot HTTP server on 127.0.0.1 that answers every request with a fixed status and
// body (or not at all when stalled), over TLS when given a certificate. Runs on the thread
// that made it; the test's waiting loop drives it.
class TestHttpServer : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray body;
    };

    struct TlsFiles {
        QString certificate;
        QString key;
    };

    explicit TestHttpServer(const TlsFiles *tls = nullptr);

    // The answer to every request; redirects map a path to a Location with status 302.
    void answer(int status, const QByteArray &body);
    void redirect(const QByteArray &from_path, const QByteArray &to_path);
    // Accept connections and read them, but never answer.
    void stall() { stalled = true; }
    // Read requests and keep them waiting until release(), which answers those waiting and
    // every later one.
    void hold() { holding = true; }
    void release();
    // Answer status 200 with a body that never ends, sent as fast as the client reads.
    void flood() { flooding = true; }

    quint16 port() const { return server->serverPort(); }
    QString base_url() const;
    const QList<Request> &requests() const { return received; }
    int connections() const { return connection_count; }

private:
    void on_connection();
    void on_data(QTcpSocket *socket);
    void send_flood(QTcpSocket *socket);
    void send_answer(QTcpSocket *socket, const QByteArray &path);

    std::unique_ptr<QTcpServer> server;
    bool tls_enabled = false;
    bool stalled = false;
    bool flooding = false;
    bool holding = false;
    QList<std::pair<QPointer<QTcpSocket>, QByteArray>> held;
    int status_code = 200;
    QByteArray answer_body;
    QByteArray redirect_from;
    QByteArray redirect_to;
    QList<Request> received;
    int connection_count = 0;
};

// A fresh self-signed certificate for 127.0.0.1 with its key, made with the openssl tool.
struct SelfSignedCertificate {
    QTemporaryDir folder;
    TestHttpServer::TlsFiles files;
    bool ok = false;
    QString failure;

    SelfSignedCertificate();
};

// A loopback port on which nothing listens.
quint16 closed_loopback_port();
