// The popups of module windows on the canvas, offscreen: an open list stands above every
// window and goes with its window; closed, the windows stack as before.
#include "TreeHelpers.h"

#include "gui/canvas/BotModules.h"
#include "gui/canvas/CGraphicsProxyWidget.h"
#include "gui/module/ModuleWindow.h"
#include "gui/widgets/CQComboBox.h"
#include "model/Node.h"

#include <QAbstractItemView>
#include <QGraphicsProxyWidget>
#include <QGraphicsView>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace tree_helpers;

namespace {

// The topmost item at `at` on the canvas that shows a widget.
QWidget *topmost_widget(QGraphicsScene *scene, QPointF at)
{
    for (QGraphicsItem *item : scene->items(at)) {
        if (auto *holder = dynamic_cast<QGraphicsProxyWidget *>(item); holder != nullptr && holder->isVisible())
            return holder->widget();
    }
    return nullptr;
}

// How many items of the scene hold a popup.
int popup_items(QGraphicsScene *scene)
{
    int count = 0;
    for (QGraphicsItem *item : scene->items()) {
        auto *holder = dynamic_cast<QGraphicsProxyWidget *>(item);
        count += holder != nullptr && holder->widget() != nullptr && holder->widget()->windowType() == Qt::Popup;
    }
    return count;
}

// The Models tab shown, as the user sees it.
class CanvasPopups : public ::testing::Test
{
protected:
    BotModules *shown_tab()
    {
        BotModules *tab = fresh_tab();
        tab->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(tab));
        return tab;
    }
    void TearDown() override { BotModules::instance()->hide(); }
};

TEST_F(CanvasPopups, AnOpenListStandsAboveALaterWindowAndClosedTheWindowsStackAsBefore)
{
    BotModules *tab = shown_tab();
    Placed root = root_of(tab);
    root.proxy->setPos(10, 20);
    Placed child = attach_child(root, 150, 60);
    QGraphicsScene *scene = tab->scene;
    // A point of the canvas where the later window covers the root.
    const QPointF both = child.proxy->sceneBoundingRect().topLeft() + QPointF(5, 5);
    ASSERT_TRUE(root.proxy->sceneBoundingRect().contains(both));
    ASSERT_EQ(topmost_widget(scene, both), child.window);

    CQComboBox *combo = root.window->type_combo;
    combo->showPopup();
    QWidget *list = combo->view()->window();
    ASSERT_TRUE(list->isVisible());
    const QRectF list_area = list->graphicsProxyWidget()->sceneBoundingRect();
    ASSERT_TRUE(list_area.intersects(child.proxy->sceneBoundingRect()));
    const QPointF on_both = (list_area & child.proxy->sceneBoundingRect()).center();
    EXPECT_EQ(topmost_widget(scene, on_both), list);

    combo->hidePopup();
    EXPECT_EQ(topmost_widget(scene, both), child.window);
    EXPECT_EQ(topmost_widget(scene, on_both), child.window);
    // Opened again, it stands where it stood.
    combo->showPopup();
    EXPECT_EQ(list->graphicsProxyWidget()->sceneBoundingRect(), list_area);
    EXPECT_EQ(topmost_widget(scene, on_both), list);
    combo->hidePopup();
}

// A window whose list is open leaves the canvas, and its list with it.
struct LeavingCase
{
    std::string name;
    std::function<void(BotModules *, const Placed &)> remove;
};

TEST_F(CanvasPopups, AWindowLeavesTheCanvasWithItsOpenList)
{
    const std::vector<LeavingCase> cases{
        {"the window deleted", [](BotModules *, const Placed &opener) { opener.window->delete_module(true); }},
        {"a new model made", [](BotModules *tab, const Placed &) { tab->create_new_canvas(true, true); }},
        // As a new model takes every window off the canvas before it closes them.
        {"the window's item taken off the canvas, then the window deleted",
         [](BotModules *tab, const Placed &opener) {
             tab->scene->removeItem(opener.proxy);
             EXPECT_EQ(popup_items(tab->scene), 0);
             EXPECT_FALSE(opener.window->type_combo->view()->window()->isVisible()) << "the list closed";
             opener.window->delete_module(true);
         }},
    };
    for (const LeavingCase &one : cases) {
        SCOPED_TRACE(one.name);
        BotModules *tab = shown_tab();
        Placed root = root_of(tab);
        Placed opener = attach_child(root, 10, 300);
        attach_child(root, 100, 320);
        QPointer<CQComboBox> combo = opener.window->type_combo;
        combo->showPopup();
        ASSERT_TRUE(combo->view()->window()->isVisible());
        ASSERT_EQ(popup_items(tab->scene), 1);

        one.remove(tab, opener);
        flush_deletions();
        QTest::qWait(0);
        flush_deletions();
        EXPECT_TRUE(combo.isNull()) << "the window is gone";
        EXPECT_EQ(popup_items(tab->scene), 0) << "its list is gone from the canvas";
    }
}

} // namespace
