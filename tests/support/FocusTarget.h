#pragma once

#include "ReportingProcess.h"

#include <QPoint>
#include <QString>

namespace test_support {

// The plain X client with a text field that takes the keyboard only as the desktop gives it
// the focus (tests/screen/helper/focus_target.cpp), with what it reports.
class FocusTarget : public ReportingProcess
{
public:
    // Starts it with a focus model ("passive", "local", "global", "none", "popup") at a place
    // of the screen and waits until it shows; false when it never does.
    bool start(const QString &model, int x, int y);

    // Whether the field's text becomes `expected` (Return is a line feed) within the time;
    // last_text then holds the text last reported.
    bool text_becomes(const QString &expected, int timeout_ms = 8000);

    unsigned long window = 0; // the top-level X window
    QPoint field;             // the centre of the field, on the screen
    QString last_text;
};

} // namespace test_support
