#pragma once

#include "XUser.h"
#include "gui/pictures/DetectionPreview.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QTimer>

// Watches for the detection preview while it lives: once the preview shows and has the
// keyboard and is drawn on the X server, grabs the whole screen and types q at the X server,
// as a user would.
struct PreviewGrabber
{
    explicit PreviewGrabber(XUser &user)
    {
        QObject::connect(&timer, &QTimer::timeout, [this, &user] {
            auto *preview = qobject_cast<DetectionPreview *>(QApplication::activeModalWidget());
            if (preview == nullptr)
                return;
            timer.stop();
            preview->activateWindow();
            if (!QTest::qWaitForWindowExposed(preview) || !QTest::qWaitForWindowActive(preview)) {
                preview->reject();
                return;
            }
            // Grabbed even when never drawn: the screen then tells what is wrong.
            drawn = user.wait_until_shown(*preview);
            on_screen = user.grab(0, 0, 1920, 1080);
            user.key("q");
            closed_by_q = QTest::qWaitFor([preview] { return preview->isHidden(); }, 5000);
            if (!closed_by_q)
                preview->reject();
        });
        timer.start(20);
    }

    QTimer timer;
    // The screen while the preview showed; null when no preview opened.
    QImage on_screen;
    // Whether the screen showed the preview as it paints itself.
    bool drawn = false;
    bool closed_by_q = false;
};
