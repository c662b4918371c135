#pragma once

#include "gui/canvas/SaveResult.h"

#include <QObject>

// The signals of a save worker. The object lives on the GUI thread, so what the worker
// emits reaches its receivers queued on the GUI thread, in the order it was emitted.
class SaveSignals : public QObject
{
    Q_OBJECT
signals:
    // The save's progress in percent.
    void progress(int value);
    // Sent exactly once at the end of each save.
    void result(const SaveResult &result);
};
