// Under a real X server: a model grown with "Add Sub Module" and laid out by dragging,
// kept as a picture in the build folder (edited_tree.png) for a person to look at.
#include "gui/canvas/BotModules.h"
#include "gui/canvas/CGraphicsProxyWidget.h"
#include "gui/widgets/CQComboBox.h"
#include "gui/widgets/ClickableLabel.h"
#include "gui/canvas/DockLine.h"
#include "gui/module/ModuleWindow.h"
#include "model/Node.h"
#include "gui/widgets/TitleBar.h"
#include "gui/shell/MainWindow.h"
#include "gui/canvas/NodeModuleMapping.h"

#include <QApplication>
#include <QFile>
#include <QGraphicsView>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <TestSupport.h>
#include <gtest/gtest.h>

namespace {

// Adds and drags modules by mouse events sent to the viewport, while the type is set directly on
// the combo box. Windows and proxies are looked up from the node at each call, so the struct keeps
// nothing but the tab, and a node must be registered before it is passed in.
struct Shown
{
    BotModules *tab;

    ModuleWindow *window(Node *node) const { return NodeModuleMapping::instance().get_module_window(node); }
    CGraphicsProxyWidget *proxy(Node *node) const { return NodeModuleMapping::instance().get_proxy_widget(node); }

    // Clicks the window's "Add Sub Module" button on screen; the new child's node.
    Node *add_under(Node *parent) const
    {
        const std::size_t before = parent->children.size();
        QWidget *viewport = tab->canvas->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, on_view(parent, window(parent)->add_child_button));
        QTest::qWait(30);
        EXPECT_EQ(parent->children.size(), before + 1);
        return parent->children.empty() ? nullptr : parent->children.back();
    }

    // Drags the window by its title so that it lands at `target` on the canvas.
    void drag_to(Node *node, QPoint target) const
    {
        QWidget *viewport = tab->canvas->viewport();
        const QPoint start = on_view(node, window(node)->title_bar->title_label);
        // The distance is measured in canvas coordinates but applied to viewport pixels, which
        // agree while the view is not scaled. From (100, 50) to (560, 10) it is (460, -40), and
        // the four moves reach (115, -10), (230, -20), (345, -30) and then the full distance.
        const QPoint delta = target - proxy(node)->pos().toPoint();
        QTest::mousePress(viewport, Qt::LeftButton, {}, start);
        for (int step = 1; step <= 4; ++step) {
            const QPoint to = start + delta * step / 4;
            // A move changes no button, hence NoButton, but the held left button must be reported
            // for it to count as a drag.
            QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(viewport->mapToGlobal(to)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
        }
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, start + delta);
        QTest::qWait(30);
    }

    // Goes from widget to window, to scene, to viewport. The (8, 8) offset puts the point inside
    // the widget rather than on its corner, so the widget must be larger than that.
    QPoint on_view(Node *node, const QWidget *inside) const
    {
        const QPoint in_window = inside->mapTo(window(node), QPoint(8, 8));
        return tab->canvas->mapFromScene(proxy(node)->mapToScene(QPointF(in_window)));
    }

    void set_type(Node *node, const char *type) const
    {
        // indexOf gives -1 for a name not in the table, so the spelling must match TYPES_NAMES
        // exactly.
        window(node)->type_combo->setCurrentIndex(StaticWidgetsConf::TYPES_NAMES.indexOf(QString::fromUtf8(type)));
    }
};

TEST(EditedTreeScreenshot, RootChildrenAndGrandchildrenJoinedByCurves)
{
    BotModules *tab = BotModules::instance();
    const std::unique_ptr<MainWindow> main_window_holder = test_support::show_models_tab(QSize(1500, 1000));
    ASSERT_NE(main_window_holder, nullptr);
    MainWindow &main_window = *main_window_holder;

    const Shown shown{tab};
    Node *root = tab->root_node;
    shown.set_type(root, "Keyboard");
    shown.drag_to(root, QPoint(560, 10));

    // These three types list add_child_button among their mandatory widgets, which add_under
    // needs; "GOTO" does not, so here it is a leaf.
    const char *child_types[] = {"Sleep", "Keyboard", "Repeat"};
    const int child_x[] = {80, 560, 1040};
    Node *children[3];
    for (int i = 0; i < 3; ++i) {
        children[i] = shown.add_under(root);
        ASSERT_NE(children[i], nullptr);
        shown.set_type(children[i], child_types[i]);
        shown.drag_to(children[i], QPoint(child_x[i], 260));
    }
    // Two grandchildren under the first child, one under the last.
    Node *left_kid = shown.add_under(children[0]);
    shown.set_type(left_kid, "Sleep");
    shown.drag_to(left_kid, QPoint(10, 560));
    Node *middle_kid = shown.add_under(children[0]);
    shown.set_type(middle_kid, "GOTO");
    shown.drag_to(middle_kid, QPoint(330, 560));
    Node *right_kid = shown.add_under(children[2]);
    shown.set_type(right_kid, "Sleep");
    shown.drag_to(right_kid, QPoint(1180, 560));
    QTest::qWait(200);

    // Ids follow the canvas order; every connector runs into its child's top centre.
    EXPECT_EQ(shown.window(root)->nb_windows, 7);
    // Numbering is in pre-order, not creation order: children[1] was made before left_kid, yet its
    // id is 4 because the first child's two nodes take 2 and 3.
    const std::pair<Node *, int> ids[] = {{children[0], 1}, {left_kid, 2},    {middle_kid, 3},
                                          {children[1], 4}, {children[2], 5}, {right_kid, 6}};
    for (const auto &[node, id] : ids) {
        EXPECT_EQ(node->id, id);
        ModuleWindow *window = shown.window(node);
        const QPointF top = shown.proxy(node)->mapToScene(QPointF(window->width() / 2.0, 0));
        // currentPosition() is the path's end point, so this checks where the curve arrives, not
        // its shape.
        EXPECT_EQ(window->line->path().currentPosition(), top);
    }

    const QString out = test_support::bin_dir() + "/../edited_tree.png";
    EXPECT_TRUE(main_window.grab().save(out));
}

} // namespace
