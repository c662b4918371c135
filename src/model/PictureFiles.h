#pragma once

#include "format/Result.h"

#include <QByteArray>
#include <QString>
#include <optional>

// Template pictures in the pictures folder: every picture a module uses is its own copy
// there under a fresh name. No widget here.
namespace model::PictureFiles {

// The part of a file name from its last dot on (".PNG" for "a.PNG"); empty for a name
// without a dot or whose dots all lead (".bashrc").
QString extension_of(const QString &file_name);
// A version-4 UUID in canonical form followed by the source's extension: its first eight
// hex digits are own_mark(), the rest random.
QString new_copy_name(const QString &source_path);

// True for a name that new_copy_name makes: a version-4 UUID in canonical form followed
// by nothing or an extension. The pictures folder holds the program's copies under such
// names; whatever else lies there is not the program's.
bool is_copy_name(const QString &file_name);

// Several programs of one user share the pictures folder. Each running program marks its
// copies with eight random hex digits of its own and holds a lock on a file of that name
// in running_folder() until it ends (a kill or a crash included), so that a program can
// tell the copies of another that still runs from the leftovers of one that has ended.
// This program's mark, taken (with its lock) on the first call.
QString own_mark();
// True for eight lowercase hex digits, as a mark is.
bool is_mark(const QString &text);
// The mark of a copy name (its first eight characters); empty for any other name.
QString mark_of(const QString &file_name);
// True for own_mark() and for the mark of another program that still runs; false for any
// other text.
bool mark_in_use(const QString &mark);
// Where the running programs keep their locks: "tavrel/running" in $XDG_CACHE_HOME, or in
// ~/.cache when that is not set.
QString running_folder();

// True for a regular file (not a link) directly inside `folder`, judged on the cleaned
// absolute path.
bool is_own_copy(const QString &folder, const QString &path);

// The file name a record may give an embedded picture: the last path component of
// `image_filename`; "", ".", "..", a name holding NUL or longer than 255 bytes fail.
Format::Result<QString> safe_picture_name(const QString &image_filename);

// Writes `bytes` as `name` (already a safe name) directly in `folder`, made with its
// parents when missing: into a temporary file there, then renamed into place, so that a
// link of that name is replaced, never followed. Returns the written path. A full disk or
// a used-up quota fails as Format::FileWrites::write_failure says, naming the disk by
// `place` (`folder` when empty).
Format::Result<QString> write_picture(const QString &folder, const QString &name, const QByteArray &bytes,
                                      const QString &place = {});

// Copies the file at `source` into `folder` under new_copy_name(source) and returns the
// copy's path. A full disk or a used-up quota fails as Format::FileWrites::write_failure
// says, naming the disk by `place` (`folder` when empty).
Format::Result<QString> copy_into(const QString &folder, const QString &source, const QString &place = {});

} // namespace model::PictureFiles
