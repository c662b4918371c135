#pragma once

#include "gui/shell/APIResponse.h"

#include <QObject>

// Signals of a web-request worker. Lives on the thread that made the worker, so that
// connections to it deliver on that thread.
class WorkerSignals : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void result(const APIResponse &response);
};
