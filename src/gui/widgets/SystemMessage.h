#pragma once

#include <QString>

// A one-call modal message box without title or icon: `SystemMessage().show_msg(...)`.
class SystemMessage
{
public:
    // Shows `msg` and waits for the answer. In Yes/No mode returns true only for Yes (No or
    // dismissing the box give false); otherwise shows an OK box and returns false, which
    // callers do not test.
    bool show_msg(const QString &msg, bool yes_or_no_mode = false) const;
};
