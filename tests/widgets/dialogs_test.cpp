#include "classes/BotModulesClasses/CQDialog.h"
#include "classes/BotModulesClasses/DialogsTransparentOverlay.h"
#include "classes/BotModulesClasses/SystemMessage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

TEST(CQDialog, RefusesCloseRequestsUntilUnlockedAndCallsTheCallbackEachTime)
{
    CQDialog dialog(nullptr, QStringLiteral("Working"));
    int calls = 0;
    dialog.close_callback = [&] { ++calls; };
    dialog.show();

    EXPECT_FALSE(dialog.close());
    EXPECT_FALSE(dialog.close());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(calls, 2);

    dialog.close_from_cancel = true;
    EXPECT_TRUE(dialog.close());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(calls, 3);
    // Closed, not deleted: later calls reach a live object.
    dialog.set_message(QStringLiteral("after"));
    EXPECT_EQ(dialog.label->text(), "after");
}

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
    ASSERT_EQ(dialog.layout, dialog.QWidget::layout());
    EXPECT_EQ(dialog.layout->itemAt(0)->widget(), dialog.label);
    EXPECT_EQ(dialog.label->alignment(), Qt::AlignHCenter);
    EXPECT_EQ(dialog.label->textFormat(), Qt::PlainText);
    EXPECT_FALSE(dialog.isModal());
    EXPECT_TRUE(dialog.windowTitle().isEmpty());

    dialog.set_message(QStringLiteral("Open menu[ID=3]\nRunning...\n"));
    EXPECT_EQ(dialog.label->text(), "Open menu[ID=3]\nRunning...\n");
    EXPECT_EQ(dialog.msg, "Processing...");

    CQDialog empty;
    EXPECT_EQ(empty.label->text(), "");
    auto *button = new QPushButton(QStringLiteral("Ok"), &empty);
    empty.layout->addWidget(button);
    EXPECT_EQ(empty.layout->indexOf(button), 1);
}

namespace {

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
    QTimer::singleShot(0, [answer, seen_text] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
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
    const std::vector<Case> cases = {
        {"yes", [](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); }, true},
        {"no", [](QMessageBox *box) { box->button(QMessageBox::No)->click(); }, false},
        {"escape", [](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Escape); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString text;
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
    bool answered = false;
    answer_next_box([&](QMessageBox *box) {
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        answered = true;
        box->button(QMessageBox::Ok)->click();
    });
    SystemMessage().show_msg(QStringLiteral("<b>You have to add a module</b>"));
    EXPECT_TRUE(answered);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
