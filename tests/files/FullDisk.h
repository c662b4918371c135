#pragma once

#include <QString>
#include <QtGlobal>

namespace files_test {

// While it lives, the writes of this process to the files inside `folder` are refused by
// the system call itself with `error` (ENOSPC as a full disk refuses it, EDQUOT as a
// used-up quota), whichever code writes, once `room` bytes have been written there: the
// write that passes that many is cut short, as a nearly full disk cuts it, and the next is
// refused. write(), writev() and sendfile() count. Every other write goes on as ever. One at
// a time.
class FullDisk
{
public:
    FullDisk(const QString &folder, int error, qint64 room = 0);
    ~FullDisk();
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;
};

// While it lives, this process cannot make a new file or folder inside `folder` (at any
// depth): the system call that would make one (open with O_CREAT or O_TMPFILE, mkdir)
// fails with `error`, as on a disk that has blocks left but no inode (ENOSPC) or under a
// used-up quota of files (EDQUOT). Existing files open and take writes as ever. One at a
// time.
class NoInodes
{
public:
    NoInodes(const QString &folder, int error);
    ~NoInodes();
    NoInodes(const NoInodes &) = delete;
    NoInodes &operator=(const NoInodes &) = delete;
};

} // namespace files_test
