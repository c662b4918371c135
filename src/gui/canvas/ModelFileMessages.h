#pragma once

#include "format/Result.h"

#include <QString>

// The texts of the message boxes of a load or save of a model file: one plain sentence
// that says what happened, then the technical reason. The sentence depends on
// the failure's kind only, never on its text. No text holds the model-file key.
namespace ModelFileMessages {

// The first sentence of a failed load of that kind.
QString load_sentence(Format::Failure::Kind kind);

// A failed load of the file at `path`.
QString load_failed(const QString &path, const Format::Failure &failure);

// A failed save.
QString save_failed(const Format::Failure &failure);

// A picture that could not be put in the pictures folder ("Load Image", a copied module):
// a full disk or a used-up quota in plain words, then the reason.
QString picture_failed(const Format::Failure &failure);

// This program holds no lock in the pictures folder `folder` (`reason` says why), so other
// copies of the program cannot tell its pictures there from the user's files.
QString no_lock(const QString &folder, const QString &reason);

// No usable model-file key, said when a save (`saving`) or a load is asked for; `reason`
// names the setting, never its value.
QString no_key(bool saving, const QString &reason);

} // namespace ModelFileMessages
