/*
 * Runs the focus_target helper and turns the lines it prints into the window id, field position
 * and latest text.
 */
#include "FocusTarget.h"
#include "TestSupport.h"

#include <QByteArray>
#include <QStringList>

#include <chrono>

namespace test_support {

bool FocusTarget::start(const QString &model, int x, int y)
{
    if (!ReportingProcess::start(bin_dir() + "/focus_target", {model, QString::number(x), QString::number(y)}))
        return false;
    const QStringList lines = lines_until("ready", 15000);
    for (const QString &line : lines) {
        const QStringList f = line.split(' ');
        // Splitting even an empty line gives one part, so f[0] exists; the size checks cover f[1]
        // and f[2].
        if (f[0] == "window" && f.size() == 2)
            window = f[1].toULong();
        else if (f[0] == "field" && f.size() == 3)
            field = QPoint(f[1].toInt(), f[2].toInt());
    }
    return !lines.isEmpty() && window != 0;
}

bool FocusTarget::text_becomes(const QString &expected, int timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // last_text outlives the call, so a text already reported matches at once without reading
    // another line.
    while (last_text != expected && std::chrono::steady_clock::now() < deadline) {
        const QString line = next_line_starting("text ", 200);
        // Past the five characters of "text ", a%0Ab decodes to a, line feed, b.
        if (!line.isEmpty())
            last_text = QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(5).toUtf8()));
    }
    return last_text == expected;
}

} // namespace test_support
