/*
 * Checks the program's message dialog, its darkening cover, its message boxes and the legibility
 * of a progress bar. The dialog tests send close requests and watch a flag and a callback decide
 * the outcome. The cover and the progress bar are judged by grabbing widgets into images and
 * reading pixels. A message box blocks its caller, so its answer has to be scheduled with
 * answer_next_box() before show_msg() is called; the box's own event loop then runs it.
 */
#include "gui/widgets/CQDialog.h"
#include "gui/widgets/DialogsTransparentOverlay.h"
#include "gui/widgets/SystemMessage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QProgressBar>
#include <QProgressDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <TestSupport.h>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

TEST(CQDialog, RefusesCloseRequestsUntilUnlockedAndCallsTheCallbackEachTime)
{
    CQDialog dialog(nullptr, QStringLiteral("Working"));
    int calls = 0;
    dialog.close_callback = [&] { ++calls; };
    dialog.show();

    // close() returns false when the request is refused. The callback still runs each time, so two
    // refusals make two calls.
    EXPECT_FALSE(dialog.close());
    EXPECT_FALSE(dialog.close());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(calls, 2);

    // With this flag set the next close request goes through. The callback is called for it as
    // well, which brings the count to 3.
    dialog.close_from_cancel = true;
    EXPECT_TRUE(dialog.close());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(calls, 3);
    // Closed, not deleted: later calls reach a live object.
    dialog.set_message(QStringLiteral("after"));
    EXPECT_EQ(dialog.label->text(), "after");
}

// Tried with the flag both off and on: unlocking admits close(), but neither the Escape key nor a
// direct reject() may hide the dialog.
TEST(CQDialog, EscapeNeverClosesIt)
{
    for (bool unlocked : {false, true}) {
        SCOPED_TRACE(unlocked);
        CQDialog dialog;
        dialog.close_from_cancel = unlocked;
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_TRUE(dialog.isVisible());
        dialog.reject();
        EXPECT_TRUE(dialog.isVisible());
        // Lets the dialog close before the next round, also in the round that began locked.
        dialog.close_from_cancel = true;
        dialog.close();
    }
}

TEST(CQDialog, MessageLabelComesFirstAndKeepsTheConstructionText)
{
    CQDialog dialog(nullptr, QStringLiteral("Processing..."));
    EXPECT_EQ(dialog.msg, "Processing...");
    EXPECT_FALSE(dialog.close_from_cancel);
    EXPECT_FALSE(dialog.close_callback);
    // The dialog has a member named layout that hides QWidget::layout(), so the base function must
    // be called by its qualified name.
    ASSERT_EQ(dialog.layout, dialog.QWidget::layout());
    EXPECT_EQ(dialog.layout->itemAt(0)->widget(), dialog.label);
    EXPECT_EQ(dialog.label->alignment(), Qt::AlignHCenter);
    EXPECT_EQ(dialog.label->textFormat(), Qt::PlainText);
    EXPECT_FALSE(dialog.isModal());
    EXPECT_TRUE(dialog.windowTitle().isEmpty());

    // Only the label changes; msg keeps the text given at construction.
    dialog.set_message(QStringLiteral("Open menu[ID=3]\nRunning...\n"));
    EXPECT_EQ(dialog.label->text(), "Open menu[ID=3]\nRunning...\n");
    EXPECT_EQ(dialog.msg, "Processing...");

    CQDialog empty;
    EXPECT_EQ(empty.label->text(), "");
    // The label holds index 0 even when its text is empty, so a widget added later comes at index
    // 1, below the message.
    auto *button = new QPushButton(QStringLiteral("Ok"), &empty);
    empty.layout->addWidget(button);
    EXPECT_EQ(empty.layout->indexOf(button), 1);
}

namespace {

// Returns a picture of a white 100 x 80 widget under a half-transparent black cover. The cover is
// a child of the widget, so it is shown, grabbed and deleted along with it.
QImage covered(int border_radius)
{
    QWidget under;
    under.resize(100, 80);
    under.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, Qt::white);
    under.setPalette(palette);
    auto *cover = new DialogsTransparentOverlay(&under, QColor(0, 0, 0, 128), border_radius);
    cover->setGeometry(under.rect());
    under.show();
    return under.grab().toImage();
}

} // namespace

TEST(DialogsTransparentOverlay, DarkensTheWholeRectangleByAboutHalf)
{
    const QImage image = covered(0);
    // Three corners and the middle, (99, 79) being the last pixel. Black with alpha 128 over white
    // leaves 255 * (255 - 128) / 255 = 127, equal in the three channels.
    for (QPoint p : {QPoint(0, 0), QPoint(99, 79), QPoint(50, 40), QPoint(99, 0)}) {
        const QColor c = image.pixelColor(p);
        EXPECT_NEAR(c.red(), 127, 2) << p.x() << "," << p.y();
        EXPECT_EQ(c.red(), c.green());
        EXPECT_EQ(c.red(), c.blue());
    }
    DialogsTransparentOverlay cover;
    EXPECT_EQ(cover.color, QColor(0, 0, 0, 128));
    EXPECT_EQ(cover.border_radius, 0);
    EXPECT_TRUE(cover.testAttribute(Qt::WA_TranslucentBackground));
}

TEST(DialogsTransparentOverlay, RoundedCornersLeaveTheCornersUnpainted)
{
    // With a radius of 20 the corner pixels lie outside the rounded shape and stay white, while
    // the top edge is covered between x = 20 and x = 80.
    const QImage image = covered(20);
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(99, 79), QColor(Qt::white));
    EXPECT_NEAR(image.pixelColor(50, 40).red(), 127, 2);
    EXPECT_NEAR(image.pixelColor(50, 0).red(), 127, 2); // the edge between the corners
}

namespace {

// Answers the next message box that opens with `answer`.
void answer_next_box(std::function<void(QMessageBox *)> answer, QString *seen_text = nullptr)
{
    // A timer of zero fires as soon as an event loop runs, which is the one the box starts while
    // its caller waits. The text pointer is kept until then, so it must outlive the box.
    QTimer::singleShot(0, [answer, seen_text] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // Read before answering, because the answer closes the box.
        if (seen_text)
            *seen_text = box->text();
        answer(box);
    });
}

} // namespace

TEST(SystemMessage, YesNoAnswersTrueOnlyForYes)
{
    struct Case {
        const char *name;
        std::function<void(QMessageBox *)> answer;
        bool expected;
    };
    // Escape counts as No, since Qt takes the only button with a reject or No role as the escape
    // button.
    const std::vector<Case> cases = {
        {"yes", [](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); }, true},
        {"no", [](QMessageBox *box) { box->button(QMessageBox::No)->click(); }, false},
        {"escape", [](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Escape); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString text;
        // Must come before show_msg(), which does not return until the box is answered. Capturing
        // by reference is fine because the lambda runs during that call.
        answer_next_box(
            [&](QMessageBox *box) {
                EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
                EXPECT_TRUE(box->windowTitle().isEmpty());
                EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
                c.answer(box);
            },
            &text);
        EXPECT_EQ(SystemMessage().show_msg(QStringLiteral("Proceed?"), true), c.expected);
        EXPECT_EQ(text, "Proceed?");
    }
}

TEST(SystemMessage, OkBoxShowsPlainTextAndReturnsAfterOk)
{
    // Proves that the checks inside the lambda really ran.
    bool answered = false;
    answer_next_box([&](QMessageBox *box) {
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        answered = true;
        box->button(QMessageBox::Ok)->click();
    });
    // The tags are there to show that markup is displayed as typed and not interpreted.
    SystemMessage().show_msg(QStringLiteral("<b>You have to add a module</b>"));
    EXPECT_TRUE(answered);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

namespace {

// Relative luminance of a colour, as the contrast ratio of text and its background uses it.
double luminance(QColor colour)
{
    // Undoes the sRGB gamma of a channel between 0 and 1: a straight line for the darkest values,
    // a power curve above them.
    auto linear = [](double channel) {
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

// The order of the colours does not matter. The ratio runs from 1 for equal luminance to (1 +
// 0.05) / (0 + 0.05) = 21 for white and black.
double contrast(QColor a, QColor b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

TEST(ProgressDialog, ThePercentageReadsOnTheFilledAndOnTheEmptyBar)
{
    QFile style(test_support::source_dir() + "/resources/style/stylesheet.qss");
    ASSERT_TRUE(style.open(QIODevice::ReadOnly));
    // Applies to the whole application, so it is taken off again at the end of the test.
    qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
    // Empty, the text stands on the bar's background; full, on its filled part.
    for (int value : {0, 100}) {
        SCOPED_TRACE(value);
        QProgressDialog dialog(QStringLiteral("Processing..."), QStringLiteral("Cancel"), 0, 100);
        // By default the dialog resets and hides itself on reaching its maximum, so at 100 there
        // would be no full bar left to grab.
        dialog.setAutoReset(false);
        dialog.setAutoClose(false);
        dialog.setValue(value);
        dialog.show();
        auto *bar = dialog.findChild<QProgressBar *>();
        ASSERT_NE(bar, nullptr);
        // A bar without text would leave no glyphs to measure.
        ASSERT_FALSE(bar->text().isEmpty());
        const QImage image = bar->grab().toImage();
        // Inside the frame and its rounded corners: the ground is the commonest colour, the
        // text's colour the one that stands out most from it (its glyphs' full strokes).
        const QRect inside = image.rect().adjusted(6, 4, -6, -4);
        QHash<QRgb, int> counts;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                ++counts[image.pixel(x, y)];
        // The first pass finds the most frequent colour, taken as the ground; the second finds the
        // highest contrast with it.
        QRgb ground = 0;
        int most = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > most) {
                most = it.value();
                ground = it.key();
            }
        double best = 1.0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            best = std::max(best, contrast(QColor(it.key()), QColor(ground)));
        // 4.5 to 1 is the minimum contrast WCAG sets at level AA for text of normal size.
        EXPECT_GE(best, 4.5) << "ground " << QColor(ground).name().toStdString();
    }
    qApp->setStyleSheet(QString());
}
