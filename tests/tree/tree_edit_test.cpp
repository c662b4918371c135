// Editing the model tree on the canvas: adding children, dragging subtrees, deleting.
// The user's gestures go through the Models tab's graphics view, as a person's would.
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

#include <QApplication>
#include <QGraphicsView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPaintEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

using namespace tree_helpers;

namespace {

int type_index(const char *type)
{
    return StaticWidgetsConf::TYPES_NAMES.indexOf(QString::fromUtf8(type));
}

QPushButton *delete_button_of(const Placed &window)
{
    return qobject_cast<QPushButton *>(window.window->titleBarWidget()->layout()->itemAt(3)->widget());
}

// The bottom centre of a window and the top centre of another, on the canvas.
QPointF bottom_centre(const Placed &window)
{
    const QRect rect = window.window->rect();
    return window.proxy->mapToScene(QPointF(rect.left() + rect.width() / 2.0, rect.bottom()));
}

QPointF top_centre(const Placed &window)
{
    return window.proxy->mapToScene(QPointF(window.window->rect().width() / 2.0, 0));
}

// The line from the parent's bottom centre to this window's top centre.
void expect_attached(const Placed &parent, const Placed &child)
{
    ASSERT_NE(child.window->line, nullptr);
    const QPainterPath path = child.window->line->path();
    EXPECT_EQ(path.elementAt(0), bottom_centre(parent));
    EXPECT_EQ(path.currentPosition(), top_centre(child));
}

// The Models tab on screen with a fresh model; the root window stands at (100, 40).
struct EditCanvas : ::testing::Test
{
    BotModules *tab = shown_tab();
    Placed root = root_of(tab);

    static BotModules *shown_tab()
    {
        BotModules *tab = fresh_tab();
        tab->resize(1600, 1200);
        tab->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(tab));
        return tab;
    }

    void SetUp() override { root.proxy->setPos(100, 40); }

    void TearDown() override
    {
        tab->busy = BotModules::Busy::Idle;
        flush_deletions();
    }

    // A child added under `parent` by its own "Add Sub Module" button.
    Placed add_by_button(const Placed &parent)
    {
        const std::vector<Node *> before = parent.node->children;
        parent.window->add_child_button->click();
        for (Node *child : parent.node->children) {
            if (std::find(before.begin(), before.end(), child) == before.end())
                return placed(child);
        }
        ADD_FAILURE() << "no child was added";
        return {};
    }

    // A point of a widget inside a module window, in the view's viewport.
    QPoint on_view(const Placed &window, const QWidget *inside, QPoint local = QPoint(5, 5)) const
    {
        const QPoint in_window = inside->mapTo(window.window, local);
        return tab->canvas->mapFromScene(window.proxy->mapToScene(QPointF(in_window)));
    }

    // A left-button drag that grabs the window by its title and moves the pointer by `delta`
    // in `steps` moves.
    void drag_by_title(const Placed &window, QPoint delta, int steps = 3,
                       Qt::MouseButton button = Qt::LeftButton)
    {
        QWidget *viewport = tab->canvas->viewport();
        const QPoint start = on_view(window, window.window->title_bar->title_label);
        QTest::mousePress(viewport, button, {}, start);
        for (int step = 1; step <= steps; ++step)
            mouse_move_with(viewport, start + delta * step / steps, button);
        QTest::mouseRelease(viewport, button, {}, start + delta);
    }

    // QTest's moves carry no held button; a drag needs it.
    static void mouse_move_with(QWidget *viewport, QPoint to, Qt::MouseButton held)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(viewport->mapToGlobal(to)), Qt::NoButton, held,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
};

TEST_F(EditCanvas, AddSubModulePlacesChildrenBelowTheParentFivePixelsApart)
{
    Placed first = add_by_button(root);
    EXPECT_EQ(at(first), QPointF(305, 240));
    Placed second = add_by_button(root);
    EXPECT_EQ(at(second), QPointF(310, 240));

    EXPECT_EQ(root.node->children, (std::vector<Node *>{first.node, second.node}));
    EXPECT_EQ(first.node->id, 1);
    EXPECT_EQ(second.node->id, 2);
    EXPECT_EQ(second.window->id_label->text(), QStringLiteral("2"));
    EXPECT_EQ(root.window->nb_windows, 3);
    EXPECT_EQ(first.proxy->scene(), tab->scene);
    EXPECT_EQ(root.window->child_lines, (std::vector<DockLine *>{first.window->line, second.window->line}));
    EXPECT_EQ(first.window->line->scene(), tab->scene);
    expect_attached(root, first);
    expect_attached(root, second);

    // Made by the user: its type is applied at once, with the root's tab and screen search.
    EXPECT_TRUE(first.window->current_type_have_been_init);
    EXPECT_EQ(first.window->bot_modules, tab);
    EXPECT_EQ(first.window->img_finder, root.window->img_finder);
    EXPECT_TRUE(first.window->title_bar->editable);
    EXPECT_EQ(first.window->title_bar->title_label->full_text, QStringLiteral("Module"));
}

TEST_F(EditCanvas, ButtonsFollowTheRepeatRowsInTheirOrder)
{
    ModuleWindow *window = root.window;
    EXPECT_EQ(window->add_child_button->text(), QStringLiteral("Add Sub Module"));
    EXPECT_EQ(window->add_child_button->objectName(), QStringLiteral("AddChildButton"));
    EXPECT_EQ(window->run_button->text(), QStringLiteral("Run"));
    EXPECT_TRUE(window->run_button->objectName().isEmpty());
    const int add_at = window->contents_layout->indexOf(window->add_child_button);
    const int run_at = window->contents_layout->indexOf(window->run_button);
    ASSERT_GE(add_at, 0);
    EXPECT_EQ(run_at, add_at + 1);
    EXPECT_EQ(window->contents_layout->itemAt(add_at)->alignment(), Qt::AlignTop);
    EXPECT_EQ(window->contents_layout->itemAt(run_at)->alignment(), Qt::Alignment());
    EXPECT_EQ(window->named_widget("add_child_button"), window->add_child_button);
}

TEST_F(EditCanvas, NewChildAfterADeletionTakesTheFreedSlotBehindTheOlderChild)
{
    Placed first = add_by_button(root);
    Placed second = add_by_button(root);
    delete_button_of(first)->click();
    Placed third = add_by_button(root);
    EXPECT_EQ(at(third), QPointF(310, 240)) << "on top of the remaining child";
    EXPECT_EQ(root.node->children, (std::vector<Node *>{second.node, third.node}));
    EXPECT_EQ(second.node->id, 1);
    EXPECT_EQ(third.node->id, 2);
}

TEST_F(EditCanvas, AddingUnderAChildRenumbersTheWholeModelInPreOrder)
{
    Placed a = add_by_button(root);
    Placed b = add_by_button(root);
    ASSERT_EQ(std::pair(a.node->id, b.node->id), std::pair(1, 2));
    Placed under_a = add_by_button(a);
    EXPECT_EQ(at(under_a), QPointF(305 + 205, 440));
    EXPECT_EQ(under_a.node->id, 2);
    EXPECT_EQ(b.node->id, 3);
    EXPECT_EQ(b.window->id_label->text(), QStringLiteral("3"));
    EXPECT_EQ(root.window->nb_windows, 4);
    EXPECT_EQ(a.window->nb_windows, 1) << "only the root counts";
}

TEST_F(EditCanvas, FixedSubModulesStandSideBySideTitledAndNotEditable)
{
    root.proxy->setPos(300, 40);
    Placed from = placed(root.window->add_child(QStringLiteral("Drag From"), false, true, 250, -2));
    Placed to = placed(root.window->add_child(QStringLiteral("Drop To"), false, true, 250, -2));
    EXPECT_EQ(at(from), QPointF(250, 240));
    EXPECT_EQ(at(to), QPointF(500, 240));
    for (const Placed *sub : {&from, &to}) {
        EXPECT_TRUE(sub->window->is_dragndrop_sub_module());
        EXPECT_FALSE(sub->window->title_bar->editable);
        EXPECT_FALSE(sub->window->current_type_have_been_init) << "not made by the user";
    }
    EXPECT_EQ(from.window->title_bar->title_label->full_text, QStringLiteral("Drag From"));
    EXPECT_EQ(to.window->title_bar->title_label->full_text, QStringLiteral("Drop To"));

    // No title editor opens, and "✕" keeps a fixed sub-module.
    QTest::mouseDClick(from.window->title_bar->title_label, Qt::LeftButton);
    EXPECT_FALSE(from.window->title_bar->editor_shown());
    delete_button_of(from)->click();
    EXPECT_EQ(NodeModuleMapping::instance().get_node_from_module(from.window), from.node);
    EXPECT_EQ(root.window->nb_windows, 3);
}

// ---- The validity check of a run ------------------------------------------------------

const QString refusal =
    QStringLiteral("You have to add at least one coordinates, image or keyboard module in order to run your model");

TEST_F(EditCanvas, ValidityOfARunDependsOnAnActingModuleInTheModel)
{
    struct Case
    {
        const char *name;
        const char *root_type;
        const char *child_type;
        const char *grandchild_type;
        bool valid;
    };
    const Case cases[] = {
        {"nothing acts", "Sleep", "Repeat", "GOTO", false},
        {"flow modules only", "Variables Actions", "Break Repeat", "Sleep", false},
        {"root is an Image", "Image", "Sleep", "Sleep", true},
        {"root is Coordinates", "Coordinates", "Sleep", "Sleep", true},
        {"a grandchild types", "Sleep", "Repeat", "Keyboard", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tab->create_new_canvas(true, true);
        Placed top = root_of(tab);
        Placed child = placed(top.window->add_child(QString(), true, false, 5, 0, true));
        Placed grandchild = placed(child.window->add_child(QString(), true, false, 5, 0, true));
        top.window->type_combo->setCurrentIndex(type_index(c.root_type));
        child.window->type_combo->setCurrentIndex(type_index(c.child_type));
        grandchild.window->type_combo->setCurrentIndex(type_index(c.grandchild_type));

        const RunValidity validity = top.window->run();
        EXPECT_EQ(validity.valid, c.valid);
        EXPECT_EQ(validity.msg, c.valid ? QString() : refusal);
        EXPECT_EQ(top.window->have_mandatory_module(), c.valid);
        // A run started below the root is never refused.
        EXPECT_TRUE(child.window->run().valid);
        EXPECT_TRUE(grandchild.window->run().valid);
    }
}

TEST_F(EditCanvas, RefusedRunShowsItsTextOnceItEnds)
{
    root.window->type_combo->setCurrentIndex(type_index("Sleep"));
    QString seen;
    ok_next_box(&seen);
    root.window->run_button->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !seen.isEmpty() && !tab->is_busy(); }, 5000));
    EXPECT_EQ(seen, refusal);
    EXPECT_TRUE(root.window->msg_after_thread.isEmpty());

    // The tab's RUN goes the same way, every time.
    seen.clear();
    ok_next_box(&seen);
    tab->run_btn->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !seen.isEmpty() && !tab->is_busy(); }, 5000));
    EXPECT_EQ(seen, refusal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// ---- Dragging ---------------------------------------------------------------------------

// Root at (100, 40) with a chain child, grandchild, great-grandchild and a second child.
struct Chain : EditCanvas
{
    Placed child;
    Placed grandchild;
    Placed great;
    Placed sibling;

    void SetUp() override
    {
        EditCanvas::SetUp();
        child = add_by_button(root);
        grandchild = add_by_button(child);
        great = add_by_button(grandchild);
        sibling = add_by_button(root);
        sibling.proxy->setPos(900, 240);
    }

    std::vector<Placed> descendants() const { return {child, grandchild, great, sibling}; }
};

TEST_F(Chain, DraggingByTheTitleMovesTheWholeSubtreeWithItsLines)
{
    std::vector<QPointF> before;
    for (const Placed &window : descendants())
        before.push_back(at(window));
    const QPointF root_before = at(root);

    drag_by_title(root, QPoint(60, 30));

    EXPECT_EQ(at(root), root_before + QPointF(60, 30));
    const std::vector<Placed> moved = descendants();
    for (std::size_t i = 0; i < moved.size(); ++i)
        EXPECT_EQ(at(moved[i]), before[i] + QPointF(60, 30)) << "descendant " << i;
    expect_attached(root, child);
    expect_attached(child, grandchild);
    expect_attached(grandchild, great);
    expect_attached(root, sibling);
    EXPECT_FALSE(root.window->dragging);
    EXPECT_FALSE(root.proxy->dragging);
}

TEST_F(Chain, DraggingAChildLeavesItsParentAndSiblingsInPlace)
{
    const QPointF root_before = at(root);
    const QPointF sibling_before = at(sibling);
    const QPointF great_before = at(great);
    drag_by_title(child, QPoint(-40, 70));
    EXPECT_EQ(at(root), root_before);
    EXPECT_EQ(at(sibling), sibling_before);
    EXPECT_EQ(at(great), great_before + QPointF(-40, 70));
    expect_attached(root, child);
    expect_attached(grandchild, great);
}

TEST_F(Chain, RightButtonDragMovesNothing)
{
    const QPointF root_before = at(root);
    const QPointF great_before = at(great);
    drag_by_title(root, QPoint(60, 30), 3, Qt::RightButton);
    EXPECT_EQ(at(root), root_before);
    EXPECT_EQ(at(great), great_before);
}

TEST_F(Chain, WindowStopsAtTheLeftEdgeWhileItsSubtreeKeepsTheFullOffset)
{
    root.proxy->setPos(10, 40);
    // Descendants stand where they are now, all well right of the edge.
    std::vector<QPointF> before;
    for (const Placed &window : descendants())
        before.push_back(at(window));

    drag_by_title(root, QPoint(-30, 0));

    EXPECT_EQ(at(root), QPointF(0, 40));
    const std::vector<Placed> moved = descendants();
    for (std::size_t i = 0; i < moved.size(); ++i)
        EXPECT_EQ(at(moved[i]), before[i] - QPointF(30, 0)) << "descendant " << i;
    expect_attached(root, child);
}

TEST_F(Chain, MovesClampEveryWindowIntoThePositiveQuadrant)
{
    // A child pushed past the edge stops at 0 itself, and its own subtree keeps the offset.
    child.proxy->setPos(20, 240);
    grandchild.proxy->setPos(300, 440);
    great.proxy->setPos(320, 640);
    root.window->move_by_offset(-50, -10);
    EXPECT_EQ(at(root), QPointF(50, 30));
    EXPECT_EQ(at(child), QPointF(0, 230));
    EXPECT_EQ(at(grandchild), QPointF(250, 430));
    EXPECT_EQ(at(great), QPointF(270, 630));

    // A position set by the program at a negative coordinate is put back on the axis.
    sibling.proxy->setPos(-15, -5);
    EXPECT_EQ(at(sibling), QPointF(0, 0));
}

TEST_F(Chain, WindowStandingAtANegativeCoordinateMovesAlone)
{
    child.proxy->removeEventFilter(child.window);
    child.proxy->setPos(-20, 240);
    const QPointF grandchild_before = at(grandchild);
    child.window->move_by_offset(5, 5);
    EXPECT_EQ(at(child), QPointF(-15, 245));
    EXPECT_EQ(at(grandchild), grandchild_before);
}

TEST_F(Chain, ReleaseRenumbersByCanvasOrder)
{
    // The sibling (id 4, right) is dragged left of the first child's subtree.
    ASSERT_EQ(sibling.node->id, 4);
    drag_by_title(sibling, QPoint(at(child).toPoint().x() - 900 - 10, 0));
    EXPECT_EQ(sibling.node->id, 1);
    EXPECT_EQ(child.node->id, 2);
    EXPECT_EQ(grandchild.node->id, 3);
    EXPECT_EQ(great.node->id, 4);
    EXPECT_EQ(great.window->id_label->text(), QStringLiteral("4"));
}

TEST_F(Chain, PendingRecordMovesWithItsWindowAsACopyOfItsOwn)
{
    // Both windows hold the same pending record, as a fresh duplicate and its source may.
    const nlohmann::ordered_json record{{"id", 2}, {"module_window", {{"posx", 1}, {"posy", 2}, {"sleep_spinbox", 1.5}}}};
    grandchild.window->record().pending = record;
    great.window->record().pending = record;
    grandchild.window->move_by_offset(12, 34);

    EXPECT_NE(grandchild.window->record().pending, record);
    EXPECT_NE(great.window->record().pending, record);
    EXPECT_NE(grandchild.window->record().pending, great.window->record().pending);
    for (const Placed *window : {&grandchild, &great}) {
        const auto &moved = (*window->window->record().pending)["module_window"];
        EXPECT_EQ(moved["posx"], static_cast<int>(at(*window).x()));
        EXPECT_EQ(moved["posy"], static_cast<int>(at(*window).y()));
        EXPECT_EQ(moved["sleep_spinbox"], 1.5);
    }
    EXPECT_EQ(record["module_window"]["posx"], 1) << "the shared record keeps its values";
    EXPECT_EQ(record["module_window"]["posy"], 2);
}

// The children directly under a window follow a change of its height; the band reaches
// min_width either side of the window's left edge.
TEST_F(EditCanvas, ChildrenDirectlyUnderFollowAHeightChange)
{
    struct Case
    {
        int child_dx;
        bool moves;
    };
    const Case cases[] = {{250, true}, {251, false}, {-250, true}, {-251, false}, {0, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.child_dx);
        tab->create_new_canvas(true, true);
        Placed top = root_of(tab);
        top.proxy->setPos(400, 40);
        Placed kid = add_by_button(top);
        Placed grandkid = add_by_button(kid);
        kid.proxy->setPos(400 + c.child_dx, 400);
        grandkid.proxy->setPos(700, 700);

        for (int change : {120, -70}) {
            const QPointF kid_before = at(kid);
            const QPointF grandkid_before = at(grandkid);
            top.window->move_children_by_offset(
                0, change, [&top](ModuleWindow *child) { return top.window->is_child_directly_under(child); });
            const QPointF expected_shift = c.moves ? QPointF(0, change) : QPointF();
            EXPECT_EQ(at(kid), kid_before + expected_shift);
            EXPECT_EQ(at(grandkid), grandkid_before + expected_shift) << "the subtree goes along";
        }
    }
}

// ---- Deleting -------------------------------------------------------------------------

TEST_F(Chain, DeletingAWindowRemovesItsSubtreeProxiesAndLines)
{
    Placed fourth = add_by_button(grandchild); // child has three windows below it now
    Placed last = add_by_button(sibling);
    const int proxies = count_items<CGraphicsProxyWidget>(tab->scene);
    const int lines = count_items<DockLine>(tab->scene);
    const int windows = root.window->nb_windows;
    ASSERT_EQ(windows, 7);
    const std::size_t registered = NodeModuleMapping::instance().size();
    QPointer<ModuleWindow> gone[] = {child.window, grandchild.window, great.window, fourth.window};

    // "✕" clicked on the canvas.
    QTest::mouseClick(tab->canvas->viewport(), Qt::LeftButton, {}, on_view(child, delete_button_of(child)));

    EXPECT_EQ(count_items<CGraphicsProxyWidget>(tab->scene), proxies - 4);
    EXPECT_EQ(count_items<DockLine>(tab->scene), lines - 4);
    EXPECT_EQ(root.window->nb_windows, windows - 4);
    EXPECT_EQ(NodeModuleMapping::instance().size(), registered - 4);
    for (ModuleWindow *window : gone)
        EXPECT_EQ(NodeModuleMapping::instance().get_node_from_module(window), nullptr);
    EXPECT_EQ(root.node->children, std::vector<Node *>{sibling.node});
    EXPECT_EQ(root.window->child_lines, std::vector<DockLine *>{sibling.window->line});
    EXPECT_EQ(sibling.node->id, 1);
    EXPECT_EQ(last.node->id, 2);
    EXPECT_EQ(last.window->id_label->text(), QStringLiteral("2"));

    // The deleted line stays gone when the former parent moves or redraws.
    root.window->move_by_offset(10, 10);
    root.window->update_node_lines();
    EXPECT_EQ(count_items<DockLine>(tab->scene), lines - 4);
    expect_attached(root, sibling);

    flush_deletions();
    for (const QPointer<ModuleWindow> &window : gone)
        EXPECT_TRUE(window.isNull());
}

TEST_F(EditCanvas, DeletingTheLeftOfTwoLeavesHandsItsIdToTheRightOne)
{
    Placed left = add_by_button(root);
    Placed right = add_by_button(root);
    Placed after = add_by_button(right);
    ASSERT_EQ(after.node->id, 3);
    delete_button_of(left)->click();
    EXPECT_EQ(right.node->id, 1);
    EXPECT_EQ(after.node->id, 2);
    EXPECT_EQ(root.window->nb_windows, 3);
}

TEST_F(Chain, CrossOnTheRootChangesNothing)
{
    const int proxies = count_items<CGraphicsProxyWidget>(tab->scene);
    const int lines = count_items<DockLine>(tab->scene);
    QTest::mouseClick(tab->canvas->viewport(), Qt::LeftButton, {}, on_view(root, delete_button_of(root)));
    EXPECT_EQ(count_items<CGraphicsProxyWidget>(tab->scene), proxies);
    EXPECT_EQ(count_items<DockLine>(tab->scene), lines);
    EXPECT_EQ(root.window->nb_windows, 5);
    EXPECT_EQ(NodeModuleMapping::instance().get_module_window(root.node), root.window);
    EXPECT_EQ(great.node->id, 3);
}

// ---- While the tab is busy ------------------------------------------------------------

TEST_F(Chain, NothingChangesTheModelWhileARunWalksIt)
{
    tab->busy = BotModules::Busy::Running;
    const std::vector<Node *> children = root.node->children;
    const QPointF root_before = at(root);

    root.window->add_child_button->click();
    EXPECT_EQ(root.window->add_child(), nullptr);
    delete_button_of(child)->click();
    child.window->delete_module(true);
    drag_by_title(root, QPoint(40, 40));
    sibling.proxy->setPos(10, 240); // left of the child: a renumbering would reorder
    root.window->refresh_all_ids_from_root();
    tab->run_btn->click(); // would show the refusal box if it ran
    tab->create_btn->click();

    EXPECT_EQ(root.node->children, children);
    EXPECT_EQ(root.window->nb_windows, 5);
    EXPECT_EQ(at(root), root_before);
    EXPECT_EQ(sibling.node->id, 4);
    EXPECT_EQ(tab->root_node, root.node);
    EXPECT_EQ(NodeModuleMapping::instance().get_module_window(child.node), child.window);
}

TEST_F(Chain, WhileAModelLoadsOnlyCodeAddsWindows)
{
    tab->busy = BotModules::Busy::Loading;
    root.window->add_child_button->click();
    EXPECT_EQ(root.window->nb_windows, 5);
    delete_button_of(child)->click();
    EXPECT_NE(NodeModuleMapping::instance().get_node_from_module(child.window), nullptr);

    Node *loaded = root.window->add_child();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(root.window->nb_windows, 6);
    sibling.window->delete_module(true);
    EXPECT_EQ(root.window->nb_windows, 5);
}

} // namespace

// While a drag is on, the windows paint what they kept; a window that changes meanwhile
// shows its new look at the next step, not the kept one.
TEST_F(Chain, ADragShowsAWindowChangedDuringTheDrag)
{
    QWidget *viewport = tab->canvas->viewport();
    const QPoint start = on_view(root, root.window->title_bar->title_label);
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    mouse_move_with(viewport, start + QPoint(3, 2), Qt::LeftButton);
    QCoreApplication::processEvents();
    viewport->repaint();
    EXPECT_TRUE(child.proxy->holds_painting());
    EXPECT_TRUE(sibling.proxy->holds_painting());

    child.window->title_bar->title_label->setText(QStringLiteral("Renamed meanwhile"));
    mouse_move_with(viewport, start + QPoint(6, 4), Qt::LeftButton);
    QCoreApplication::processEvents();
    const QImage during = viewport->grab().toImage();
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, start + QPoint(6, 4));
    QCoreApplication::processEvents();
    // Once the drag is over every window is rendered afresh: the canvas looks the same, but
    // for a rounding of one antialiased pixel per window (an old title would differ by
    // hundreds of pixels).
    const QImage after = viewport->grab().toImage();
    ASSERT_EQ(during.size(), after.size());
    int differing = 0;
    for (int y = 0; y < during.height(); ++y) {
        for (int x = 0; x < during.width(); ++x)
            differing += during.pixel(x, y) != after.pixel(x, y) ? 1 : 0;
    }
    EXPECT_LE(differing, static_cast<int>(descendants().size()) + 1);
    expect_attached(root, child);
    expect_attached(child, grandchild);
    expect_attached(grandchild, great);
    expect_attached(root, sibling);
}

// A drag of most of the model repaints the view whole while it lasts and gives the view
// its own update mode back at the release; a drag of a small subtree keeps the view's mode.
TEST_F(Chain, ADragOfMostOfTheModelRepaintsTheViewWholeUntilTheRelease)
{
    tab->canvas->setViewportUpdateMode(QGraphicsView::SmartViewportUpdate);
    QWidget *viewport = tab->canvas->viewport();
    // Drags `window` by its title and checks the view's mode during and after the drag.
    auto drag_and_check = [&](const Placed &window, QGraphicsView::ViewportUpdateMode during) {
        const QPoint start = on_view(window, window.window->title_bar->title_label);
        QTest::mousePress(viewport, Qt::LeftButton, {}, start);
        mouse_move_with(viewport, start + QPoint(3, 2), Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_EQ(tab->canvas->viewportUpdateMode(), during);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, start + QPoint(3, 2));
        QCoreApplication::processEvents();
        EXPECT_EQ(tab->canvas->viewportUpdateMode(), QGraphicsView::SmartViewportUpdate);
    };
    drag_and_check(root, QGraphicsView::FullViewportUpdate);
    drag_and_check(great, QGraphicsView::SmartViewportUpdate);
    expect_attached(root, child);
    expect_attached(grandchild, great);
    expect_attached(root, sibling);
    tab->canvas->setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
}

namespace {

// What the canvas shows on the screen.
QImage canvas_on_screen(QWidget *viewport)
{
    QCoreApplication::processEvents();
    const QPoint at = viewport->mapTo(viewport->window(), QPoint(0, 0));
    return viewport->screen()
        ->grabWindow(viewport->window()->winId(), at.x(), at.y(), viewport->width(), viewport->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

int pixels_apart(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int apart = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            apart += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    }
    return apart;
}

// The largest area a paint event of a widget asked for since the last take.
class PaintedArea : public QObject
{
public:
    int take() { return std::exchange(largest, 0); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            int area = 0;
            for (const QRect &rect : static_cast<QPaintEvent *>(event)->region())
                area += rect.width() * rect.height();
            largest = std::max(largest, area);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    int largest = 0;
};

} // namespace

// A drag of the root moves every item of the canvas by the same offset: the canvas scrolls
// its pixels and paints only the strips uncovered at its edges, and shows what a repaint
// shows, at every step, where the root is held at the edge, and after the release, also
// when a single window is dragged next.
TEST_F(Chain, ADragOfTheWholeModelScrollsTheCanvasAndShowsWhatARepaintShows)
{
    QWidget *viewport = tab->canvas->viewport();
    const int whole = viewport->width() * viewport->height();
    PaintedArea painted;
    viewport->installEventFilter(&painted);
    // Up to an edge pixel per window, as a window drawn from kept pixels may differ.
    const int tolerance = static_cast<int>(descendants().size()) + 1;
    const QPoint start = on_view(root, root.window->title_bar->title_label);
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    canvas_on_screen(viewport);

    // Past the left edge the root is held at x = 0 while its subtree goes on: the windows
    // do not move alike and the canvas is painted whole.
    QPoint pointer = start + QPoint(-150, 0);
    painted.take();
    mouse_move_with(viewport, pointer, Qt::LeftButton);
    const QImage held = canvas_on_screen(viewport);
    EXPECT_EQ(at(root).x(), 0);
    EXPECT_GE(painted.take(), whole);
    EXPECT_LE(pixels_apart(held, viewport->grab().toImage().convertToFormat(QImage::Format_RGB32)), tolerance);

    const std::vector<QPoint> steps = {{3, 2}, {5, 1}, {1, -4}, {-2, -2}};
    for (const QPoint step : steps) {
        SCOPED_TRACE(testing::Message() << "step " << step.x() << ", " << step.y());
        const QPointF root_before = at(root);
        pointer += step;
        painted.take();
        mouse_move_with(viewport, pointer, Qt::LeftButton);
        const QImage shown = canvas_on_screen(viewport);
        EXPECT_EQ(at(root), root_before + QPointF(step));
        EXPECT_LT(painted.take(), whole / 4);
        EXPECT_LE(pixels_apart(shown, viewport->grab().toImage().convertToFormat(QImage::Format_RGB32)), tolerance);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, pointer);
    const QImage released = canvas_on_screen(viewport);
    EXPECT_LE(pixels_apart(released, viewport->grab().toImage().convertToFormat(QImage::Format_RGB32)), tolerance);

    // A window dragged alone right after a scrolled drag (nothing painted the canvas whole
    // in between) repaints where it stood: no trace of it stays there.
    const QPoint again = on_view(root, root.window->title_bar->title_label);
    QTest::mousePress(viewport, Qt::LeftButton, {}, again);
    canvas_on_screen(viewport);
    painted.take();
    mouse_move_with(viewport, again + QPoint(4, 3), Qt::LeftButton);
    canvas_on_screen(viewport);
    EXPECT_LT(painted.take(), whole / 4);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, again + QPoint(4, 3));
    canvas_on_screen(viewport);
    drag_by_title(great, QPoint(40, 30));
    const QImage after = canvas_on_screen(viewport);
    EXPECT_LE(pixels_apart(after, viewport->grab().toImage().convertToFormat(QImage::Format_RGB32)), tolerance);
    viewport->removeEventFilter(&painted);
    expect_attached(root, child);
    expect_attached(grandchild, great);
    expect_attached(root, sibling);
}

// "New Model" leaves one root window on the canvas: the old windows, proxies and lines
// leave the scene and the registry at once and are destroyed once the event loop turns.
TEST_F(Chain, NewModelLeavesOneRootAndDestroysTheOldWindows)
{
    std::vector<QPointer<ModuleWindow>> old_windows;
    for (const Placed &window : descendants())
        old_windows.emplace_back(window.window);
    old_windows.emplace_back(root.window);

    tab->create_new_canvas(true, true);

    EXPECT_EQ(NodeModuleMapping::instance().size(), 1U);
    int proxies = 0, lines = 0;
    for (QGraphicsItem *item : tab->scene->items()) {
        proxies += dynamic_cast<CGraphicsProxyWidget *>(item) != nullptr ? 1 : 0;
        lines += dynamic_cast<DockLine *>(item) != nullptr ? 1 : 0;
    }
    EXPECT_EQ(proxies, 1);
    EXPECT_EQ(lines, 0);
    EXPECT_TRUE(tab->root_node->children.empty());
    EXPECT_EQ(tab->root_node->id, 0);
    flush_deletions();
    for (const QPointer<ModuleWindow> &window : old_windows)
        EXPECT_TRUE(window.isNull());
}

// During a load the old model goes in slices between which the event loop turns; its
// windows are gone when the new root stands.
TEST_F(Chain, SlicedTeardownTurnsTheEventLoopAndLeavesNothingBehind)
{
    std::vector<QPointer<ModuleWindow>> old_windows;
    for (const Placed &window : descendants())
        old_windows.emplace_back(window.window);
    old_windows.emplace_back(root.window);
    bool turned = false;
    QTimer::singleShot(0, tab, [&turned] { turned = true; });

    tab->create_new_canvas(true, false, 0);

    EXPECT_TRUE(turned);
    for (const QPointer<ModuleWindow> &window : old_windows)
        EXPECT_TRUE(window.isNull());
    EXPECT_EQ(NodeModuleMapping::instance().size(), 1U);
    EXPECT_EQ(tab->scene->items().size(), 1);
    ASSERT_NE(root_of(tab).window, nullptr);
}
