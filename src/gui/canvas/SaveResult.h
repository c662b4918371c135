#pragma once

#include "format/Result.h"

#include <QMetaType>
#include <QString>
#include <optional>
#include <utility>

// The (file name, selected filter) pair that a file dialog returns; only the name is
// used for reading and writing, the filter travels along.
using ModelFilePath = std::pair<QString, QString>;

// The outcome of one save: exactly one of `file` (written and committed) and `error`.
struct SaveResult {
    std::optional<ModelFilePath> file;
    std::optional<QString> error;
    // What kind of failure `error` is, for the message that tells the user.
    Format::Failure::Kind error_kind = Format::Failure::Kind::Other;
    // Which save this is, counted by the Models tab; only the latest save's result closes
    // the progress dialog and ends the busy state.
    int save_number = 0;
    // The model that was saved: the tab's model generation when the save started, and the
    // model's hash as exported. A result of an earlier model is not adopted.
    int model_generation = 0;
    QString model_hash;
};

Q_DECLARE_METATYPE(SaveResult)
