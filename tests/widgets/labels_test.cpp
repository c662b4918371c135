/*
 * Checks a label that cuts its text to its width but keeps the whole, a label that signals each
 * text set, and a title bar that swaps its label for a line edit. A double-click on the title
 * label opens the editor with the whole title; finishing writes the typed text back to the label
 * and passes it with the node to a static callback. That callback is shared by all title bars, so
 * the fixture installs it before a test and clears it afterwards. Events are sent synchronously,
 * so the results can be checked on the next line.
 */
#include "gui/widgets/ClickableLabel.h"
#include "gui/widgets/CustomTooltip.h"
#include "gui/widgets/IdQLabel.h"
#include "gui/widgets/TitleBar.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Long enough to be cut at the 120 pixels used below, yet it fits into 2000.
const QString kLongTitle =
    QStringLiteral("Open the settings menu and wait for the confirmation dialog to appear");
// Qt marks a cut with this single character, not with three full stops.
const QChar kEllipsis(0x2026);

// Sends the event straight to the widget, so the tests do not depend on where the real pointer is.
void enter(QWidget *widget)
{
    QEnterEvent event(QPointF(1, 1), QPointF(1, 1), widget->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(widget, &event);
}

void leave(QWidget *widget)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

} // namespace

TEST(ClickableLabel, CutsTextToItsWidthAndKeepsTheWholeText)
{
    ClickableLabel label;
    label.setFixedWidth(120);
    // A shown widget gets its resize event at once, a hidden one only when it is shown; the width
    // changes below rely on the former.
    label.show();

    label.setText(QStringLiteral("Module"));
    EXPECT_EQ(label.text(), "Module");
    EXPECT_FALSE(label.isTextElided());

    label.setText(kLongTitle);
    EXPECT_EQ(label.full_text, kLongTitle);
    EXPECT_TRUE(label.isTextElided());
    EXPECT_TRUE(label.text().endsWith(kEllipsis)) << label.text().toStdString();
    // The limit includes the ellipsis, so the cut has to leave room for it.
    EXPECT_LE(label.fontMetrics().horizontalAdvance(label.text()), 120);

    // Narrowing re-cuts at once, widening shows more, up to the whole text.
    const QString at120 = label.text();
    label.setFixedWidth(60);
    EXPECT_LT(label.text().size(), at120.size());
    label.setFixedWidth(2000);
    // Getting the whole title back shows that the cut is made from full_text and not from the text
    // already cut to 60 pixels.
    EXPECT_EQ(label.text(), kLongTitle);
    EXPECT_FALSE(label.isTextElided());
    EXPECT_EQ(label.full_text, kLongTitle);
}

TEST(ClickableLabel, ShowsMarkupAsPlainText)
{
    ClickableLabel label;
    // Wide enough that the text is not cut, so the comparison below is about markup alone.
    label.setFixedWidth(400);
    label.setText(QStringLiteral("<b>bold</b> <img src=x>"));
    // QLabel's default format guesses and would render these tags, so both the label and its
    // tooltip have to be set to plain text.
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.text(), "<b>bold</b> <img src=x>");
    EXPECT_EQ(label.tooltip->label->textFormat(), Qt::PlainText);
}

TEST(ClickableLabel, ConstructorTextIsShownButNotRecorded)
{
    ClickableLabel label(QStringLiteral("Node.id"));
    EXPECT_EQ(label.text(), "Node.id");
    // Only setText fills full_text. Code that later reads full_text must not rely on the
    // constructor argument.
    EXPECT_TRUE(label.full_text.isEmpty());
    EXPECT_FALSE(label.is_editing);
    EXPECT_TRUE(label.is_clickable);
    ASSERT_NE(label.tooltip, nullptr);
    EXPECT_TRUE(label.tooltip->isWindow());
    EXPECT_EQ(label.tooltip->windowType(), Qt::ToolTip);
    EXPECT_TRUE(label.tooltip->isHidden());
}

TEST(ClickableLabel, LeftDoubleClickEntersEditingWithTheWholeText)
{
    ClickableLabel label;
    label.setFixedWidth(120);
    label.setText(kLongTitle);
    QString shown_when_signalled;
    // Records what the label shows at the moment of the signal: the whole title has to be back
    // before any slot runs, although the label was showing a cut one.
    QObject::connect(&label, &ClickableLabel::doubleClicked,
                     [&] { shown_when_signalled = label.text(); });
    QSignalSpy spy(&label, &ClickableLabel::doubleClicked);

    // The other buttons go first, while the count is still 0, so a wrong reaction cannot be
    // mistaken for the left button's.
    QTest::mouseDClick(&label, Qt::RightButton);
    QTest::mouseDClick(&label, Qt::MiddleButton);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(label.is_editing);

    QTest::mouseDClick(&label, Qt::LeftButton);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(label.is_editing);
    EXPECT_EQ(shown_when_signalled, kLongTitle);

    // While editing, texts and resizes are recorded but not shown.
    label.setText(QStringLiteral("Renamed"));
    label.setFixedWidth(90);
    EXPECT_EQ(label.full_text, "Renamed");
    EXPECT_EQ(label.text(), kLongTitle);

    // A second double-click shows full_text again and signals again.
    QTest::mouseDClick(&label, Qt::LeftButton);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(label.text(), "Renamed");

    // Ends editing by hand. The flag is cleared before the refresh because a label that is being
    // edited records texts without showing them.
    label.is_editing = false;
    label.update_text();
    EXPECT_EQ(label.text(), "Renamed");

    // With the flag off, a left double-click neither signals nor starts editing, so the count
    // stays at 2.
    label.is_clickable = false;
    QTest::mouseDClick(&label, Qt::LeftButton);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_FALSE(label.is_editing);
}

TEST(ClickableLabel, TooltipShowsOnlyForACutText)
{
    ClickableLabel label;
    label.setFixedWidth(120);
    label.show();

    // Empty text: nothing cut, no tooltip; leaving hides even when nothing is shown.
    enter(&label);
    EXPECT_TRUE(label.tooltip->isHidden());
    leave(&label);
    EXPECT_TRUE(label.tooltip->isHidden());

    label.setText(kLongTitle);
    enter(&label);
    EXPECT_FALSE(label.tooltip->isHidden());
    EXPECT_EQ(label.tooltip->label->text(), kLongTitle);
    // The tooltip's corner sits on the label's last pixel: for a label 120 wide and 20 tall that
    // is (119, 19), since pixels count from 0.
    EXPECT_EQ(label.tooltip->pos(),
              label.mapToGlobal(QPoint(label.width() - 1, label.height() - 1)));
    leave(&label);
    EXPECT_TRUE(label.tooltip->isHidden());

    // A shorter text that fits: no tooltip although it still holds the old text.
    label.setText(QStringLiteral("Short"));
    enter(&label);
    EXPECT_TRUE(label.tooltip->isHidden());
    // Neither setText nor an enter without a cut writes to the tooltip, so its text may be stale
    // while it is hidden.
    EXPECT_EQ(label.tooltip->label->text(), kLongTitle);

    // A label that is not clickable never shows it.
    label.setText(kLongTitle);
    // The title is cut again here, so this flag alone keeps the tooltip hidden.
    label.is_clickable = false;
    enter(&label);
    EXPECT_TRUE(label.tooltip->isHidden());
}

TEST(IdQLabel, EverySetTextEmitsOnceAndConstructionNever)
{
    IdQLabel label(QStringLiteral("0"));
    QSignalSpy spy(&label, &IdQLabel::textChanged);
    EXPECT_EQ(label.text(), "0");
    label.setText(QStringLiteral("3"));
    // The same text a second time still emits; there is no check for equality, and listeners have
    // to cope with repeats.
    label.setText(QStringLiteral("3"));
    ASSERT_EQ(spy.count(), 2);
    // Row 1 is the second emission and column 0 its first argument.
    EXPECT_EQ(spy.at(1).at(0).toString(), "3");
    EXPECT_EQ(label.text(), "3");
    label.setText(QStringLiteral("<i>4</i>"));
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
}

// Gives a test a shown title bar whose store callback records into `stored` instead of touching a
// node.
class TitleBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stored.clear();
        TitleBar::store_node_title = [this](Node *n, const QString &title) {
            stored.push_back({n, title});
        };
        bar = std::make_unique<TitleBar>(nullptr, fake_node());
        bar->title_label->setText(QStringLiteral("Module"));
        bar->show();
        // The editor can hold the keyboard focus only in an active window, which the double-click
        // test checks.
        QApplication::setActiveWindow(bar.get());
    }
    void TearDown() override
    {
        // The bar goes while the callback is still in place. The callback captures this fixture,
        // so it must not stay installed after the test ends.
        bar.reset();
        TitleBar::store_node_title = nullptr;
    }
    // TitleBar never looks into its node; any distinct address stands in for one.
    Node *fake_node() { return reinterpret_cast<Node *>(&node_storage); }

    // Replaces whatever the editor holds and finishes with Return, as a user would. The editor
    // must be open already.
    void type_title(const QString &title)
    {
        bar->title_edit->clear();
        QTest::keyClicks(bar->title_edit, title);
        QTest::keyClick(bar->title_edit, Qt::Key_Return);
    }

    int node_storage = 0;
    // Pairs in the order of the calls; the last one is the title that counts.
    std::vector<std::pair<Node *, QString>> stored;
    std::unique_ptr<TitleBar> bar;
};

TEST_F(TitleBarTest, BuildsLabelAndNoEditorShows)
{
    EXPECT_EQ(bar->title_label->text(), "Module");
    EXPECT_EQ(bar->title_label->width(), 120);
    EXPECT_FALSE(bar->editor_shown());
    EXPECT_TRUE(bar->editable);
    EXPECT_EQ(bar->node, fake_node());
}

TEST_F(TitleBarTest, DoubleClickEditReturnStoresTheTitleInTheNode)
{
    bar->title_label->setText(kLongTitle);
    QTest::mouseDClick(bar->title_label, Qt::LeftButton);
    EXPECT_TRUE(bar->title_label->isHidden());
    ASSERT_TRUE(bar->editor_shown());
    EXPECT_EQ(bar->title_edit->text(), kLongTitle);
    // The title is selected as a whole, so typing replaces it at once.
    EXPECT_EQ(bar->title_edit->selectedText(), kLongTitle);
    EXPECT_EQ(QApplication::focusWidget(), bar->title_edit);

    const QString typed = QStringLiteral("Click the blue confirmation button in the dialog");
    type_title(typed);
    EXPECT_FALSE(bar->title_label->isHidden());
    EXPECT_TRUE(bar->title_edit->isHidden());
    EXPECT_FALSE(bar->title_label->is_editing);
    EXPECT_EQ(bar->title_label->full_text, typed);
    EXPECT_TRUE(bar->title_label->text().endsWith(kEllipsis));
    // Asks for at least one entry, not exactly one, because Return and a loss of focus may both
    // finish the same edit.
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.back().first, fake_node());
    EXPECT_EQ(stored.back().second, typed);

    // Finishing again (focus loss after Return) applies the same text again.
    bar->finish_editing();
    EXPECT_EQ(bar->title_label->full_text, typed);
    EXPECT_EQ(stored.back().second, typed);
}

TEST_F(TitleBarTest, EmptyTitleIsAccepted)
{
    QTest::mouseDClick(bar->title_label, Qt::LeftButton);
    bar->title_edit->clear();
    QTest::keyClick(bar->title_edit, Qt::Key_Return);
    EXPECT_EQ(bar->title_label->text(), "");
    EXPECT_EQ(bar->title_label->full_text, "");
    // Stops the test before back() would be called on an empty vector, which is undefined.
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.back().second, "");
}

TEST_F(TitleBarTest, NotEditableDoubleClickLeavesTheLabelShowingItsText)
{
    bar->editable = false;
    bar->title_label->setText(kLongTitle);
    const QString cut = bar->title_label->text();
    QTest::mouseDClick(bar->title_label, Qt::LeftButton);
    EXPECT_FALSE(bar->title_label->isHidden());
    EXPECT_FALSE(bar->editor_shown());
    // If the flag stayed set, the label would go on recording titles without showing them.
    EXPECT_FALSE(bar->title_label->is_editing);
    EXPECT_EQ(bar->title_label->text(), cut);

    // Later titles are shown, not only recorded.
    bar->title_label->setText(QStringLiteral("Module Repeat"));
    EXPECT_EQ(bar->title_label->text(), "Module Repeat");

    // A finished edit changes nothing while not editable, also one opened before.
    bar->finish_editing();
    bar->editable = true;
    // Opens the editor while editing is allowed and finishes after it has been forbidden, so
    // "typed" has to be dropped: the label keeps its title and nothing is stored.
    bar->make_editable();
    bar->title_edit->setText(QStringLiteral("typed"));
    bar->editable = false;
    bar->finish_editing();
    EXPECT_EQ(bar->title_label->full_text, "Module Repeat");
    EXPECT_TRUE(stored.empty());
}

TEST_F(TitleBarTest, WithoutANodeOrStoreEditsOnlyTheLabel)
{
    // The first half has a node but no callback, the second a callback but no node. In both the
    // label changes and nothing is stored.
    TitleBar::store_node_title = nullptr;
    QTest::mouseDClick(bar->title_label, Qt::LeftButton);
    type_title(QStringLiteral("Alone"));
    EXPECT_EQ(bar->title_label->full_text, "Alone");

    TitleBar::store_node_title = [this](Node *n, const QString &title) {
        stored.push_back({n, title});
    };
    TitleBar nodeless;
    nodeless.title_label->setText(QStringLiteral("Module"));
    QTest::mouseDClick(nodeless.title_label, Qt::LeftButton);
    nodeless.title_edit->setText(QStringLiteral("No node"));
    nodeless.finish_editing();
    EXPECT_EQ(nodeless.title_label->full_text, "No node");
    EXPECT_TRUE(stored.empty());
}
