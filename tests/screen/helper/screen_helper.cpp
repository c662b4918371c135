// Shows a picture at a given place of the screen with a text field under it, and
// reports on stdout, one line each, the pointer, wheel and key events it receives and
// every change of the field's text. Ends when its stdin closes.
//
//   screen_helper PICTURE X Y
//
// Lines: "ready PX PY PW PH EX EY" (picture's global top-left and size, field's global
// centre), "press|release|dblclick BUTTON X Y", "move X Y", "wheel DELTA X Y",
// "key KEYSYM" (hex), "text PERCENT-ENCODED-UTF8".
#include "HelperReport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <unistd.h>

namespace {

using helper_report::at;
using helper_report::button_name;
using helper_report::say;

class Picture : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        say("press " + button_name(e->button()) + ' ' + at(e->globalPosition()));
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        say("release " + button_name(e->button()) + ' ' + at(e->globalPosition()));
    }
    void mouseDoubleClickEvent(QMouseEvent *e) override
    {
        say("dblclick " + button_name(e->button()) + ' ' + at(e->globalPosition()));
    }
    void mouseMoveEvent(QMouseEvent *e) override { say("move " + at(e->globalPosition())); }
    void wheelEvent(QWheelEvent *e) override
    {
        say("wheel " + QByteArray::number(e->angleDelta().y()) + ' ' + at(e->globalPosition()));
    }
};

class KeyReporter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            say("key 0x" + QByteArray::number(key->nativeVirtualKey(), 16));
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // A steady text cursor: captures taken a moment apart show the same screen.
    QApplication::setCursorFlashTime(0);
    if (argc != 4) {
        std::fprintf(stderr, "usage: screen_helper PICTURE X Y\n");
        return 2;
    }
    const QPixmap pixmap(QString::fromLocal8Bit(argv[1]));
    if (pixmap.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }

    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *picture = new Picture(&window);
    picture->setPixmap(pixmap);
    picture->setFixedSize(pixmap.size());
    picture->setContentsMargins(0, 0, 0, 0);
    auto *field = new QLineEdit(&window);
    field->setFixedWidth(pixmap.width());
    KeyReporter reporter;
    field->installEventFilter(&reporter);
    layout->addWidget(picture);
    layout->addWidget(field);
    QObject::connect(field, &QLineEdit::textChanged,
                     [](const QString &text) { say("text " + text.toUtf8().toPercentEncoding()); });
    window.move(QString::fromLocal8Bit(argv[2]).toInt(), QString::fromLocal8Bit(argv[3]).toInt());
    window.show();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!window.windowHandle() || !window.windowHandle()->isExposed())
            return;
        poll.stop();
        window.activateWindow();
        field->setFocus();
        const QPoint p = picture->mapToGlobal(QPoint(0, 0));
        const QPoint e = field->mapToGlobal(field->rect().center());
        // Let the first frame reach the screen before anyone looks at it.
        QTimer::singleShot(200, [=] {
            say("ready " + QByteArray::number(p.x()) + ' ' + QByteArray::number(p.y()) + ' ' +
                QByteArray::number(picture->width()) + ' ' + QByteArray::number(picture->height()) +
                ' ' + QByteArray::number(e.x()) + ' ' + QByteArray::number(e.y()));
        });
    });
    poll.start(20);
    return app.exec();
}
