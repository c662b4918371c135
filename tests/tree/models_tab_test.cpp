/*
 * Exercises the Models tab from the outside: how it builds its button row and canvas, how a new
 * model takes the place of the old one, and how deleting a subtree renumbers the rest. The tab is
 * a single shared instance, so a model built by one test is still on the canvas when the next
 * begins. Tests that depend on exact ids or counts start from a new model or rely on finding a
 * lone root. Removed windows leave the registry and the scene at once but are destroyed later, so
 * flush_deletions() comes after the checks that still use their pointers.
 */
#include "TreeHelpers.h"

#include "gui/canvas/BotModules.h"
#include "gui/canvas/CGraphicsProxyWidget.h"
#include "gui/widgets/ClickableLabel.h"
#include "gui/widgets/CQComboBox.h"
#include "gui/canvas/DockLine.h"
#include "gui/widgets/IdQLabel.h"
#include "gui/module/ModuleWindow.h"
#include "model/Node.h"
#include "gui/widgets/TitleBar.h"
#include "gui/canvas/NodeModuleMapping.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QMessageBox>
#include <QScrollBar>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tree_helpers;

namespace {

// init_ui() may run on a tab that is already built, as OneInstanceBuiltOnce checks, so a test can
// call this whether or not another one built the tab first. The model on the canvas stays the one
// the last test left.
BotModules *built_tab()
{
    BotModules *tab = BotModules::instance();
    tab->resize(900, 600);
    tab->init_ui();
    return tab;
}

// Looks the window up on each call because create_new_canvas() replaces root_node; a pointer taken
// before that belongs to the old model.
ModuleWindow *root_window(BotModules *tab)
{
    return NodeModuleMapping::instance().get_module_window(tab->root_node);
}

TEST(ModelsTab, OneInstanceBuiltOnce)
{
    BotModules *tab = built_tab();
    EXPECT_EQ(BotModules::instance(), tab);
    EXPECT_EQ(tab->objectName(), QStringLiteral("ModelsTab"));
    EXPECT_TRUE(tab->have_been_init);
    QGraphicsView *canvas = tab->canvas;
    Node *root = tab->root_node;
    const int buttons = tab->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly).size();
    tab->init_ui();
    tab->init_ui();
    EXPECT_EQ(tab->canvas, canvas);
    EXPECT_EQ(tab->root_node, root);
    EXPECT_EQ(tab->findChildren<QGraphicsView *>().size(), 1);
    EXPECT_EQ(tab->findChildren<QPushButton *>(Qt::FindDirectChildrenOnly).size(), buttons);
}

TEST(ModelsTab, ButtonRow)
{
    BotModules *tab = built_tab();
    auto *grid = tab->grid_layout;
    ASSERT_EQ(tab->layout(), grid);
    int row, column, row_span, column_span;
    grid->getItemPosition(grid->indexOf(tab->canvas), &row, &column, &row_span, &column_span);
    EXPECT_EQ(std::tuple(row, column, row_span, column_span), std::tuple(1, 0, 1, 3));

    QWidget *row_widget = tab->save_btn->parentWidget();
    ASSERT_NE(row_widget, nullptr);
    grid->getItemPosition(grid->indexOf(row_widget), &row, &column, &row_span, &column_span);
    EXPECT_EQ(std::tuple(row, column, row_span, column_span), std::tuple(0, 0, 1, 3));

    auto *buttons = qobject_cast<QHBoxLayout *>(row_widget->layout());
    ASSERT_NE(buttons, nullptr);
    ASSERT_EQ(buttons->count(), 8);
    EXPECT_NE(buttons->itemAt(0)->spacerItem(), nullptr);
    EXPECT_NE(buttons->itemAt(5)->spacerItem(), nullptr);
    // The index counts layout items, spacers included: six buttons and two spacers make the eight
    // items, and positions 0 and 5 are absent here because the spacers hold them.
    const std::tuple<int, QPushButton *, const char *, const char *> expected[] = {
        {1, tab->save_btn, "Save", "ModelOptionButton"},
        {2, tab->save_as_btn, "Save as", "ModelOptionButton"},
        {3, tab->load_btn, "Load", "ModelOptionButton"},
        {4, tab->create_btn, "New Model", "ModelOptionButton"},
        {6, tab->model_options_btn, "Model Options", "ModelOptionButton"},
        {7, tab->run_btn, "RUN", "RunButton"},
    };
    for (const auto &[index, button, text, object_name] : expected) {
        EXPECT_EQ(buttons->itemAt(index)->widget(), button) << text;
        EXPECT_EQ(button->text(), QString::fromUtf8(text));
        EXPECT_EQ(button->objectName(), QString::fromUtf8(object_name));
    }
    // An item without alignment flags fills its cell, so Model Options is laid out differently
    // from Save, which sits at the top centre of its own.
    EXPECT_EQ(buttons->itemAt(1)->alignment(), Qt::AlignTop | Qt::AlignHCenter);
    EXPECT_EQ(buttons->itemAt(6)->alignment(), Qt::Alignment());
}

TEST(ModelsTab, CanvasHoldsTheRegisteredRootWindow)
{
    // A new model made by hand, whatever tests before left on the canvas.
    BotModules *tab = fresh_tab();
    QGraphicsView *canvas = tab->canvas;
    EXPECT_EQ(canvas->objectName(), QStringLiteral("ModelsCanvas"));
    EXPECT_EQ(canvas->alignment(), Qt::AlignTop | Qt::AlignLeft);
    EXPECT_EQ(canvas->scene(), tab->scene);
    // A scene does not belong to the views that show it; having the canvas as its QObject parent
    // is what ties its lifetime to the view.
    EXPECT_EQ(tab->scene->parent(), canvas);
    EXPECT_TRUE(canvas->renderHints().testFlag(QPainter::Antialiasing));
    EXPECT_TRUE(canvas->renderHints().testFlag(QPainter::SmoothPixmapTransform));

    ASSERT_NE(tab->root_node, nullptr);
    EXPECT_TRUE(tab->root_node->is_root());
    ModuleWindow *window = root_window(tab);
    ASSERT_NE(window, nullptr);
    CGraphicsProxyWidget *proxy = NodeModuleMapping::instance().get_proxy_widget(tab->root_node);
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->widget(), window);
    EXPECT_EQ(proxy->scene(), tab->scene);
    EXPECT_EQ(window->img_finder, tab->findImage);
    EXPECT_NE(tab->findImage, nullptr);
    EXPECT_EQ(window->bot_modules, tab);
    EXPECT_EQ(window->type_combo->currentText(), QStringLiteral("Image"));
    EXPECT_TRUE(window->current_type_have_been_init);
    EXPECT_EQ(window->id_label->text(), QStringLiteral("0"));
    EXPECT_EQ(window->title_bar->title_label->full_text, QStringLiteral("Module"));
    EXPECT_FALSE(tab->saved_file_path.has_value());
    EXPECT_FALSE(tab->is_dirty());
}

TEST(ModelsTab, RootSitsAtTheVisibleTopLeftCorner)
{
    BotModules *tab = built_tab();
    // Grow the canvas so that both scroll bars have room, scroll away, then start over.
    const Placed old_root = root_of(tab);
    // With windows at x -300 and 3700, y -200 and 2800, the canvas spans at least 4000 by 3000,
    // far more than the 900 by 600 tab, so both scroll bars get a range.
    old_root.proxy->setPos(-300, -200);
    attach_child(old_root, 3700, 2800);
    // Lets pending updates run before maximum() is read; otherwise the bars could be set from the
    // range they had before the windows were placed.
    QCoreApplication::processEvents();
    tab->canvas->horizontalScrollBar()->setValue(tab->canvas->horizontalScrollBar()->maximum());
    tab->canvas->verticalScrollBar()->setValue(tab->canvas->verticalScrollBar()->maximum());
    tab->create_new_canvas(true, true);

    EXPECT_EQ(tab->canvas->horizontalScrollBar()->value(), tab->canvas->horizontalScrollBar()->minimum());
    EXPECT_EQ(tab->canvas->verticalScrollBar()->value(), tab->canvas->verticalScrollBar()->minimum());
    CGraphicsProxyWidget *proxy = NodeModuleMapping::instance().get_proxy_widget(tab->root_node);
    // This is the scene point under the view's top-left pixel, so the check does not depend on
    // where the scene starts.
    EXPECT_EQ(proxy->pos(), tab->canvas->mapToScene(QPoint(0, 0)));
    flush_deletions();
}

// The canvas of a new model starts at the origin: where items of an earlier model stood
// (here far out and at a negative position) leaves no trace in its reach.
TEST(ModelsTab, NewModelStartsAtTheOriginWhereverOldWindowsStood)
{
    BotModules *tab = built_tab();
    tab->create_new_canvas(true, true);
    // An item at a negative position, and a window far out.
    tab->scene->addRect(QRectF(-300, -200, 10, 10));
    attach_child(root_of(tab), 4000, 3000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(tab->scene->sceneRect().contains(QRectF(4000, 3000, 250, 100))) << "the canvas reaches every window";

    tab->create_new_canvas(true, true);
    flush_deletions();
    const Placed root = root_of(tab);
    EXPECT_EQ(at(root), QPointF(0, 0));
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_EQ(root.node->record.position, (model::CanvasPosition{0, 0}));
    EXPECT_EQ(tab->scene->sceneRect().topLeft(), QPointF(0, 0));
    // A right edge at or past 4000 would mean that the far window of the old model still stretches
    // the canvas.
    EXPECT_LT(tab->scene->sceneRect().right(), 4000);

    // Its subtree follows the root when it moves.
    const Placed child = placed(root.window->add_child());
    const QPointF child_at = at(child);
    root.window->move_by_offset(40, 30);
    EXPECT_EQ(at(root), QPointF(40, 30));
    EXPECT_EQ(at(child), child_at + QPointF(40, 30));
    tab->create_new_canvas(true, true);
    flush_deletions();
}

TEST(ModelsTab, NewModelReplacesTheWholeOldModel)
{
    BotModules *tab = built_tab();
    tab->saved_file_path = std::pair(QStringLiteral("/tmp/a.zpk"), QStringLiteral("ZPK (*.zpk)"));
    NodeModuleMapping &registry = NodeModuleMapping::instance();
    const std::size_t registered_before = registry.size();

    // An old model with a root, two children and a grandchild.
    Node *old_root = tab->root_node;
    Placed root{old_root, root_window(tab), registry.get_proxy_widget(old_root)};
    Placed first = attach_child(root, 300, 200);
    Placed second = attach_child(root, 600, 200);
    Placed grandchild = attach_child(first, 300, 400);
    root.node->update_ids();
    // Three lines in the whole scene means the canvas held a lone root on entry, so a test that
    // runs before this one must not leave child windows behind.
    ASSERT_EQ(count_items<DockLine>(tab->scene), 3);
    ASSERT_EQ(registry.size(), registered_before + 3);
    // Holding the old finder keeps its address in use, so the comparison after New Model cannot be
    // upset by a new finder allocated in the same place.
    const std::shared_ptr<FindImage> old_finder = tab->findImage;
    // A QPointer turns null when its window is destroyed, which lets the test tell windows that
    // are only unregistered from windows that are gone.
    QPointer<ModuleWindow> old_windows[] = {root.window, first.window, second.window, grandchild.window};

    // The windows added since the model was made are unsaved: "New Model" asks first.
    EXPECT_TRUE(tab->is_dirty());
    QString asked;
    // The click below does not return until the question is answered, so the timer must be set
    // before it: the zero timeout fires inside the box's own event loop and presses Yes there.
    QTimer::singleShot(0, [&asked] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        asked = box->text();
        box->button(QMessageBox::Yes)->click();
    });
    tab->create_btn->click();
    EXPECT_EQ(asked, QStringLiteral("Unsaved changes in the current model. Proceed without saving?"));
    EXPECT_FALSE(tab->is_dirty());

    EXPECT_NE(tab->root_node, old_root);
    EXPECT_NE(tab->findImage, old_finder);
    EXPECT_FALSE(tab->saved_file_path.has_value());
    EXPECT_EQ(count_items<CGraphicsProxyWidget>(tab->scene), 1);
    EXPECT_EQ(count_items<DockLine>(tab->scene), 0);
    EXPECT_EQ(registry.size(), registered_before);
    for (ModuleWindow *old : old_windows)
        EXPECT_EQ(registry.get_node_from_module(old), nullptr);
    EXPECT_EQ(registry.get_proxy_widget(tab->root_node)->widget(), root_window(tab));
    EXPECT_EQ(root_window(tab)->img_finder, tab->findImage);

    flush_deletions();
    for (const QPointer<ModuleWindow> &old : old_windows)
        EXPECT_TRUE(old.isNull()) << "old windows are destroyed once control returns";
}

TEST(ModelsTab, DeletingASubtreeRenumbersWhatRemains)
{
    BotModules *tab = built_tab();
    tab->create_new_canvas(true, true);
    NodeModuleMapping &registry = NodeModuleMapping::instance();
    Placed root{tab->root_node, root_window(tab), registry.get_proxy_widget(tab->root_node)};
    Placed left = attach_child(root, 300, 200);
    Placed left_kid = attach_child(left, 300, 400);
    Placed right = attach_child(root, 600, 200);
    ASSERT_EQ(root.window->nb_windows, 4);
    root.node->update_ids();
    // Pre-order gives root 0, left 1, left_kid 2 and right 3. Once left and its child are gone,
    // right becomes 1 and the window count falls from 4 to 2.
    ASSERT_EQ(right.node->id, 3);

    // Item 3 of the title row is the delete button, after the title, the id label and the spacer;
    // TitleRowInOrder in the module window tests checks that order.
    auto *delete_button = qobject_cast<QPushButton *>(left.window->titleBarWidget()->layout()->itemAt(3)->widget());
    delete_button->click();

    EXPECT_EQ(root.node->children, std::vector<Node *>{right.node});
    EXPECT_EQ(right.node->id, 1);
    EXPECT_EQ(right.window->id_label->text(), QStringLiteral("1"));
    EXPECT_EQ(root.window->nb_windows, 2);
    EXPECT_EQ(root.window->child_lines.size(), 1u);
    EXPECT_EQ(count_items<DockLine>(tab->scene), 1);
    EXPECT_EQ(count_items<CGraphicsProxyWidget>(tab->scene), 2);
    // The old pointers serve only as lookup keys here. The button of left_kid was not clicked, so
    // its failed lookup shows that the whole subtree was removed.
    EXPECT_EQ(registry.get_node_from_module(left.window), nullptr);
    EXPECT_EQ(registry.get_node_from_module(left_kid.window), nullptr);
    flush_deletions();
}

} // namespace
