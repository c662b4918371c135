#pragma once

#include "format/Result.h"

#include <QString>

// Writing files through the system's own calls, so that the reason a write fails (a full
// disk above all) is known where it fails and can be told in plain words.
namespace Format::FileWrites {

// Writes all `size` bytes at `data` to the open descriptor `fd`, again after an interruption
// or a partial write. 0 once everything is written, else the system's error code (errno).
int write_all(int fd, const char *data, qint64 size);

// The failure of a write that the system refused with `error` (an errno value): `what`
// ("cannot write /a/b.zpk") followed by the cause. A full disk or a used-up quota is said in
// plain words, naming `place`, the folder written into, with the kind DiskFull; any other
// error in the system's words, with the kind Unwritable.
Failure write_failure(const QString &what, const QString &place, int error);

// The failure of a file or folder that could not be made in `place`: `error` is the errno
// that the call that failed left (0 when it left none), `reason` the failure in the words of
// whatever made the call. A disk without room for one more file (no inode left) or a
// used-up quota is said as write_failure says it; anything else as `what`: `reason`, with
// the kind Unwritable.
Failure create_failure(const QString &what, const QString &place, int error, const QString &reason);

// Makes the folder `folder` with any missing parents, through the system's own calls, so
// that the reason it cannot be made is known; a folder that stands, or a link to one, is no
// error. A failure is `what` ("the pictures folder /a/b cannot be created") followed by the
// cause in plain words: a full disk, one without room for one more folder or a used-up quota
// as write_failure says it, naming `folder`, with the kind DiskFull; a read-only disk, a
// missing permission, a link that leads nowhere, to something other than a folder or round
// in a loop, or a file where a folder must be, with the kind Unwritable.
Result<bool> make_folder(const QString &folder, const QString &what);

} // namespace Format::FileWrites
