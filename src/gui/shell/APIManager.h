#pragma once

#include "gui/shell/APIResponse.h"
#include "gui/shell/WorkerThread.h"
#include "format/JsonText.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <functional>

// Client of the product's web service: asks for the current version on a worker thread
// and hands the answer, or an error record, to a callback on the GUI thread.
//
// Settings: TAVREL_UPDATE_URL (base URL without a trailing slash) and TAVREL_PROBE_HOST
// (host of the online probe, optionally "host:port"; port 53 when none is given). With
// either unset a check ends as connection_error without opening any connection.
class APIManager {
public:
    using Callback = std::function<void(const APIResponse &)>;

    static constexpr int DEFAULT_PROBE_PORT = 53;
    static constexpr int DEFAULT_CONNECT_TIMEOUT_MS = 10000;
    static constexpr int DEFAULT_TRANSFER_TIMEOUT_MS = 30000;
    // A version answer is a few bytes: a longer one is cut off here and refused, and its
    // JSON may nest and hold keys only within these bounds.
    static constexpr qsizetype MAX_ANSWER_BYTES = 64 * 1024;
    static constexpr Format::JsonText::Limits ANSWER_LIMITS{64, 1000};

    APIManager();

    // Starts one check on its own worker; callback runs once, on the calling thread's
    // event loop, with the answer of this call. The worker keeps its own copy of the
    // client, so the client may be dropped as soon as this returns.
    void get_current_version(Callback callback);

    // The body of a check; runs on the worker thread and never throws.
    APIResponse _get_current_version() const;
    // True when a TCP connection to the probe address cannot be made.
    bool is_offline() const;

    // Nonzero prints the "response: " and "Error: " lines. The constructor prints the
    // process-wide DEBUG value when it is set, then switches the client's lines on.
    int DEBUG = 0;
    QString base_url;
    QString probe_address;
    QList<QPointer<WorkerThread>> threads;
    APIResponse maintenance_error;
    APIResponse connection_error;
    APIResponse base_error;
    // Time limits: the probe's connect, and the longest silence during the request
    // (connecting included).
    int connect_timeout_ms = DEFAULT_CONNECT_TIMEOUT_MS;
    int transfer_timeout_ms = DEFAULT_TRANSFER_TIMEOUT_MS;

private:
    APIResponse ask_service() const;
};
