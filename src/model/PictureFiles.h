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
// copies with eight random hex digits of its own and, in every pictures folder where it
// keeps copies, holds a lock on a file of that name in the folder's lock folder, taken
// before its first copy goes there. The file stays when the program ends (a kill or a crash
// included), unlocked, until its copies are gone: so a program tells the copies of another
// that still runs (locked) from the leftovers of one that has ended (unlocked), and both from
// the user's files, whose names no program ever recorded there, whatever they look like. The
// locks live beside what they guard, so every program that uses the folder sees them,
// whatever its other settings.
// This program's mark.
QString own_mark();
// True for eight lowercase hex digits, as a mark is.
bool is_mark(const QString &text);
// The mark of a copy name (its first eight characters); empty for any other name.
QString mark_of(const QString &file_name);
// The name of the hidden folder of the locks inside a pictures folder. No picture is ever
// given that name, and emptying the pictures folder leaves folders alone.
QString lock_folder_name();
// `folder`'s lock folder.
QString lock_folder(const QString &folder);
// Makes the pictures folder `folder` with its parents when missing; when it cannot be made,
// says why (Format::FileWrites::make_folder).
Format::Result<bool> make_pictures_folder(const QString &folder);
// Takes this program's lock in `folder` (made with its parents when missing), before the
// program puts a copy there; once held, later calls return at once. When it cannot be
// taken, says why: the program goes on without it, and its copies there are then left to
// the user once it has ended, since no other program can tell them from the user's files.
// Also deletes the lock files of programs that have ended and whose copies are gone
// (forget_ended_programs). Any thread.
Format::Result<bool> hold_lock(const QString &folder);
// Why this program holds no lock in `folder`, to be told to the user once it has put a
// picture there: after hold_lock has failed in that folder, the first call gives the
// reason of its last failure; every later call, and every call while the lock is held or
// before it was ever refused, gives an empty text. So the user learns it once per folder,
// whichever placement (a load, a chosen picture, a copied module) comes first. Any thread.
QString lock_failure_to_tell(const QString &folder);
// Lets go of this program's lock in `folder` when none of its copies or staging folders
// stands there (a load that failed before placing anything), and deletes the lock folder
// when no other program's lock is left in it. Any thread.
void release_unused_lock(const QString &folder);
// True for the mark of a program that has ended after recording it in `folder`: its lock
// file, a regular file in a real lock folder, stands there unlocked. False for this
// program's own mark, for the mark of a program that still runs, and for any mark no program
// recorded there: the copies and staging folders of the first are leftovers a load may
// delete; nothing else is.
bool mark_ended(const QString &folder, const QString &mark);
// Deletes the lock files of the programs that have ended (mark_ended) once nothing directly
// in `folder` bears their marks any more: neither a copy nor a staging folder.
void forget_ended_programs(const QString &folder);

// True for a regular file (not a link) directly inside `folder`, judged on the cleaned
// absolute path.
bool is_own_copy(const QString &folder, const QString &path);

// The file name a record gives an embedded picture, the last path component of its
// `image_filename`, checked as a file name: "", ".", "..", a name holding NUL or longer than
// 255 bytes, and lock_folder_name() fail. No picture is ever written under that name: its
// module's copy takes only the name's extension.
Format::Result<QString> safe_picture_name(const QString &image_filename);

// Writes `bytes` into `folder` (made with its parents when missing) as a fresh copy under
// new_copy_name(name_for), never replacing nor following anything there, and returns the
// copy's path. A full disk, one without room for one more file or a used-up quota fails as
// Format::FileWrites::write_failure says, naming the disk by `place` (`folder` when empty);
// no part of the copy is left.
Format::Result<QString> write_copy(const QString &folder, const QString &name_for, const QByteArray &bytes,
                                   const QString &place = {});

// Copies the file at `source` into `folder` (made with its parents when missing) under
// new_copy_name(source) and returns the copy's path. A full disk (a nearly full one too, whatever part of the copy it takes), one
// without room for one more file or a used-up quota fails as Format::FileWrites::
// write_failure says, naming the disk by `place` (`folder` when empty); no part of the copy
// is left.
Format::Result<QString> copy_into(const QString &folder, const QString &source, const QString &place = {});

} // namespace model::PictureFiles
