#pragma once

#include <QString>

namespace files_test {

// While it lives, every write of this process to a file inside `folder` is refused by the
// system call itself with `error` (ENOSPC as a full disk refuses it, EDQUOT as a used-up
// quota), whichever code writes; every other write goes on as ever. One at a time.
class FullDisk
{
public:
    FullDisk(const QString &folder, int error);
    ~FullDisk();
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;
};

} // namespace files_test
