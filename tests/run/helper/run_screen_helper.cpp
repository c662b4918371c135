// Shows named pictures at given places of one window, and a text field, and reports on
// stdout, one line each, the pointer, wheel and text events it receives. Reads commands on
// stdin; ends when its stdin closes.
//
//   run_screen_helper NAME=PICTURE@X,Y[,hidden] ... field@X,Y window@X,Y,W,H
//
// The window stands at (20, 20) and measures 1400 x 900 unless "window@" places it.
// Lines: "pic NAME X Y W H" (global rectangle of each picture), "field X Y" (global centre
// of the field), then "ready"; "press|release|dblclick BUTTON NAME X Y",
// "wheel DELTA NAME X Y", "text PERCENT-ENCODED-UTF8", "shown NAME".
// Commands: "show NAME" shows a hidden picture; "clear" empties the field.
#include "HelperReport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMouseEvent>
#include <QPixmap>
#include <QSocketNotifier>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <unistd.h>

namespace {

using helper_report::at;
using helper_report::button_name;
using helper_report::say;

class Picture : public QLabel
{
public:
    Picture(const QByteArray &name, QWidget *parent) : QLabel(parent), name_(name) {}

protected:
    void mousePressEvent(QMouseEvent *e) override { report("press ", e); }
    void mouseReleaseEvent(QMouseEvent *e) override { report("release ", e); }
    void mouseDoubleClickEvent(QMouseEvent *e) override { report("dblclick ", e); }
    void wheelEvent(QWheelEvent *e) override
    {
        say("wheel " + QByteArray::number(e->angleDelta().y()) + ' ' + name_ + ' ' + at(e->globalPosition()));
    }

private:
    void report(const QByteArray &what, QMouseEvent *e)
    {
        say(what + button_name(e->button()) + ' ' + name_ + ' ' + at(e->globalPosition()));
    }
    QByteArray name_;
};

// "X,Y[,hidden]" after the '@'.
bool parse_place(const QString &text, QPoint *place, bool *hidden)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() < 2)
        return false;
    *place = QPoint(parts[0].toInt(), parts[1].toInt());
    *hidden = parts.size() > 2 && parts[2] == QLatin1String("hidden");
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.setFixedSize(1400, 900);
    window.move(20, 20);
    QMap<QByteArray, Picture *> pictures;
    QLineEdit *field = nullptr;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        const qsizetype at_sign = argument.lastIndexOf(QLatin1Char('@'));
        QPoint place;
        bool hidden = false;
        if (at_sign < 0 || !parse_place(argument.mid(at_sign + 1), &place, &hidden)) {
            std::fprintf(stderr, "bad argument %s\n", argv[i]);
            return 2;
        }
        const QString head = argument.left(at_sign);
        if (head == QLatin1String("window")) {
            const QStringList box = argument.mid(at_sign + 1).split(QLatin1Char(','));
            if (box.size() != 4) {
                std::fprintf(stderr, "bad argument %s\n", argv[i]);
                return 2;
            }
            window.setFixedSize(box[2].toInt(), box[3].toInt());
            window.move(box[0].toInt(), box[1].toInt());
            continue;
        }
        if (head == QLatin1String("field")) {
            field = new QLineEdit(&window);
            field->setFixedWidth(400);
            field->move(place);
            QObject::connect(field, &QLineEdit::textChanged,
                             [](const QString &text) { say("text " + text.toUtf8().toPercentEncoding()); });
            continue;
        }
        const QByteArray name = head.section(QLatin1Char('='), 0, 0).toUtf8();
        const QPixmap pixmap(head.section(QLatin1Char('='), 1));
        if (pixmap.isNull()) {
            std::fprintf(stderr, "cannot read the picture of %s\n", name.constData());
            return 2;
        }
        auto *picture = new Picture(name, &window);
        picture->setPixmap(pixmap);
        picture->setFixedSize(pixmap.size());
        picture->move(place);
        picture->setVisible(!hidden);
        pictures.insert(name, picture);
    }
    window.show();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray received;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            app.quit();
            return;
        }
        received.append(buffer, count);
        qsizetype end;
        while ((end = received.indexOf('\n')) >= 0) {
            const QByteArray command = received.left(end).trimmed();
            received.remove(0, end + 1);
            if (command == "clear" && field != nullptr)
                field->clear();
            if (command.startsWith("show ")) {
                if (Picture *picture = pictures.value(command.mid(5))) {
                    picture->show();
                    // Let the frame reach the screen before saying so.
                    QTimer::singleShot(100, [name = command.mid(5)] { say("shown " + name); });
                }
            }
        }
    });

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!window.windowHandle() || !window.windowHandle()->isExposed())
            return;
        poll.stop();
        window.activateWindow();
        QTimer::singleShot(200, [&] {
            for (auto it = pictures.cbegin(); it != pictures.cend(); ++it) {
                const QPoint p = window.mapToGlobal(it.value()->pos());
                say("pic " + it.key() + ' ' + QByteArray::number(p.x()) + ' ' + QByteArray::number(p.y()) + ' ' +
                    QByteArray::number(it.value()->width()) + ' ' + QByteArray::number(it.value()->height()));
            }
            if (field != nullptr)
                say("field " + at(field->mapToGlobal(field->rect().center())));
            say("ready");
        });
    });
    poll.start(20);
    return app.exec();
}
