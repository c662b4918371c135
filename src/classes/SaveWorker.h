#pragma once

#include "classes/SaveResult.h"
#include "classes/SaveSignals.h"
#include "format/ModelKey.h"

#include <QThread>
#include <memory>
#include <nlohmann/json.hpp>

// The thread of one save: encrypts, encodes and compresses the exported record and
// writes the file atomically. It touches no widget and never waits for the GUI thread.
class SaveWorker : public QThread
{
    Q_OBJECT
public:
    SaveWorker(const Format::ModelKey &ckey, ModelFilePath file_path);
    ~SaveWorker() override;

    const Format::ModelKey ckey;
    const ModelFilePath file_path;
    // The exported root record; set before the thread starts, released by the thread as
    // soon as its JSON text exists.
    nlohmann::ordered_json data;
    // Created with the worker on the GUI thread.
    const std::unique_ptr<SaveSignals> save_signals;
    // The save's number, model generation and hash, handed on in its result; set before
    // the thread starts.
    SaveResult identity;

protected:
    // Emits progress 80 and 85 on the way and one result at the end; nothing escapes.
    void run() override;
};
