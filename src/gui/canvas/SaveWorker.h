#pragma once

#include "gui/canvas/SaveResult.h"
#include "gui/canvas/SaveSignals.h"
#include "format/Gzip.h"
#include "format/ModelKey.h"
#include "model/RecordExport.h"

#include <QThread>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

// The thread of one save: encrypts, encodes and compresses the exported record as a
// pipeline over every core, writes the file atomically as it is made, and takes the
// model's hash from the same record meanwhile. It touches no widget and never waits for the GUI thread.
class SaveWorker : public QThread
{
    Q_OBJECT
public:
    SaveWorker(const Format::ModelKey &ckey, ModelFilePath file_path);
    ~SaveWorker() override;

    const Format::ModelKey ckey;
    const ModelFilePath file_path;
    // The exported root record; set before the thread starts, released by the thread as
    // soon as its JSON text exists and the hash's record is made from it.
    nlohmann::ordered_json data;
    // Created with the worker on the GUI thread.
    const std::unique_ptr<SaveSignals> save_signals;
    // The save's number, model generation and hash, handed on in its result; set before
    // the thread starts.
    SaveResult identity;
    // With a value, the model's hash is not given in `identity` but taken on the thread
    // from `data` and these pictures that its export replaced (see
    // model::record_without_pictures); set before the thread starts.
    std::optional<std::vector<model::ReplacedPicture>> replaced_pictures;
    // The most content a file may hold: what the load refuses is not written.
    qsizetype max_content_size = Format::Gzip::max_inflated_size;

protected:
    // Emits progress 80 and 85 on the way and one result at the end; nothing escapes. A
    // model that a load would refuse (too many modules, too much content) and a hash that
    // cannot be taken fail the save, and the old file stays.
    void run() override;
};
