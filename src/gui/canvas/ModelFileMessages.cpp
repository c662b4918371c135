/*
 * Builds the text of each message box by picking a sentence from the failure's kind, or from the
 * caller's flag when a key is missing, and handing it with the reason to one shared helper. The
 * functions keep no state and can be called in any order. A load's text also puts the file's path
 * in front of the reason.
 */
#include "gui/canvas/ModelFileMessages.h"

namespace ModelFileMessages {

namespace {

QString sentence_then_reason(const QString &sentence, const QString &reason)
{
    // An empty reason gives the sentence alone, so no blank lines trail it.
    return reason.isEmpty() ? sentence : sentence + QStringLiteral("\n\n") + reason;
}

} // namespace

QString load_sentence(Format::Failure::Kind kind)
{
    using Kind = Format::Failure::Kind;
    switch (kind) {
    case Kind::Unreadable:
        return QStringLiteral("This file could not be read.");
    case Kind::Unrecognised:
        return QStringLiteral("This file is not a model file.");
    case Kind::SignatureMismatch:
        return QStringLiteral("This model was saved with another model-file key, or it is damaged.");
    case Kind::Damaged:
        return QStringLiteral("This model file is damaged.");
    case Kind::Refused:
        // A module the load does not take, or more modules than it takes: the reason
        // that follows says which.
        return QStringLiteral("This model file holds a model that cannot be loaded.");
    case Kind::DiskFull:
        // A load writes nothing but the model's pictures.
        return QStringLiteral("The model could not be loaded, because there is no room left on the disk for its "
                              "pictures.");
    // Both kinds leave the switch for the general sentence below, which also catches a value
    // outside the list.
    case Kind::Unwritable:
    case Kind::Other:
        break;
    }
    return QStringLiteral("The model could not be loaded.");
}

QString load_failed(const QString &path, const Format::Failure &failure)
{
    // The path makes this reason non-empty even when the failure gives none, so the file is always
    // named. Both values go in with one arg call: a path such as /tmp/a%2.zpk keeps its %2, where
    // chained calls would put the reason there.
    return sentence_then_reason(load_sentence(failure.kind),
                                QStringLiteral("%1: %2").arg(path, failure.reason));
}

QString save_failed(const Format::Failure &failure)
{
    using Kind = Format::Failure::Kind;
    // Only these two kinds get wording of their own; for any other, the reason alone tells the
    // user what went wrong.
    const QString sentence =
        failure.kind == Kind::Unwritable ? QStringLiteral("The model could not be saved, because that file cannot be written.")
        : failure.kind == Kind::DiskFull
            ? QStringLiteral("The model could not be saved, because there is no room left on the disk for the file.")
            : QStringLiteral("The model could not be saved.");
    return sentence_then_reason(sentence, failure.reason);
}

QString picture_failed(const Format::Failure &failure)
{
    return sentence_then_reason(failure.kind == Format::Failure::Kind::DiskFull
                                    ? QStringLiteral("The picture could not be put in the pictures folder, because "
                                                     "there is no room left on the disk.")
                                    : QStringLiteral("The picture could not be put in the pictures folder."),
                                failure.reason);
}

QString no_lock(const QString &folder, const QString &reason)
{
    // The folder is filled in before the reason is appended, so a percent sign in the reason is
    // never taken for a place marker.
    return sentence_then_reason(
        QStringLiteral("The pictures of this model in the pictures folder %1 cannot be told from your own files by "
                       "other copies of the program: they stay there after this copy ends, until you delete them.")
            .arg(folder),
        reason);
}

QString no_key(bool saving, const QString &reason)
{
    return sentence_then_reason(saving ? QStringLiteral("No usable model-file key is set, so models cannot be saved.")
                                       : QStringLiteral("No usable model-file key is set, so models cannot be loaded."),
                                reason);
}

} // namespace ModelFileMessages
