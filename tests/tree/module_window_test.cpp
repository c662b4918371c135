/*
 * Checks module windows both on the canvas and on their own: frame and fitted height, title and
 * type rows, painting, ids and the lines between windows. The Canvas fixture gives a test a new
 * model, and Renumbering adds six windows under its root in an order that differs from their
 * canvas x. Updating the ids sorts siblings by the x of their proxies, walks the tree in pre-order
 * and carries each id on to the window's label and to GOTO fields that point at it. The
 * ModuleWindowAlone tests build windows on the stack with no node and no canvas.
 */
#include "TreeHelpers.h"
#include "TestSupport.h"

#include "gui/canvas/BotModules.h"

#include "gui/canvas/CGraphicsProxyWidget.h"
#include "gui/widgets/ClickableLabel.h"
#include "gui/widgets/CQComboBox.h"
#include "gui/widgets/CQSpinBox.h"
#include "gui/canvas/DockLine.h"
#include "gui/widgets/IdQLabel.h"
#include "gui/module/ModuleWindow.h"
#include "model/Node.h"
#include "gui/widgets/TitleBar.h"
#include "gui/canvas/NodeModuleMapping.h"

#include <QApplication>
#include <QBackingStore>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <memory>

using namespace tree_helpers;

namespace {

// GoogleTest builds a fixture object for each test, so each one starts from a new model. Members
// are initialised in the order written: tab must come before root, and root before root_node.
struct Canvas : ::testing::Test
{
    BotModules *tab = fresh_tab();
    Placed root = root_of(tab);
    Node *root_node = root.node;

    void TearDown() override { flush_deletions(); }

    // Places the child 200 below its parent. With the root at y 0, children stand at 200,
    // grandchildren at 400 and the next level at 600, the heights that tests below pass to
    // setPos().
    Placed child(const Placed &parent, double x) { return attach_child(parent, x, parent.proxy->y() + 200); }
};

TEST_F(Canvas, WindowFrameAndFittedHeight)
{
    ModuleWindow *window = root.window;
    EXPECT_EQ(window->objectName(), QStringLiteral("ModuleWindow"));
    EXPECT_EQ(window->features(), QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    // Equal minimum and maximum fix the width, so a refit can change only the height; the line
    // tests below rely on 250 for their centre at x 125.
    EXPECT_EQ(window->minimumWidth(), 250);
    EXPECT_EQ(window->maximumWidth(), 250);
    EXPECT_EQ(window->width(), 250);
    EXPECT_EQ(window->contents_widget->objectName(), QStringLiteral("ModuleContentFrame"));
    EXPECT_EQ(window->widget(), window->contents_widget);
    EXPECT_EQ(window->named_widget("no_such_row"), nullptr);
    EXPECT_GT(window->height(), 0);
    EXPECT_EQ(window->height(), fitted_height(window));
    ASSERT_TRUE(window->original_height.has_value());
    EXPECT_EQ(*window->original_height, window->height());
}

TEST_F(Canvas, HeightFollowsTheRowsOfTheTypeAndWidthNeverChanges)
{
    ModuleWindow *window = root.window;
    const int image_height = window->height();
    // isHidden() reports the row's own state, while isVisible() would also be false as long as the
    // tab itself is not shown.
    EXPECT_FALSE(window->image_container->isHidden());
    EXPECT_FALSE(window->load_image_button->isHidden());

    window->type_combo->setCurrentIndex(StaticWidgetsConf::TYPES_NAMES.indexOf("Sleep"));
    EXPECT_TRUE(window->image_container->isHidden());
    EXPECT_TRUE(window->load_image_button->isHidden());
    EXPECT_LT(window->height(), image_height - 100) << "the picture preview alone is 100 high";
    EXPECT_EQ(window->height(), fitted_height(window));
    EXPECT_EQ(*window->original_height, window->height());
    EXPECT_EQ(window->width(), 250);

    window->type_combo->setCurrentIndex(0);
    EXPECT_EQ(window->height(), image_height);
    EXPECT_EQ(window->width(), 250);
}

// The canvas skips what opaque windows cover: a module window under the program's style
// sheet paints every pixel of its rectangle, and its proxy says so.
TEST_F(Canvas, WindowPaintsEveryPixelOfItsRectangle)
{
    QFile style(test_support::source_dir() + "/resources/style/stylesheet.qss");
    ASSERT_TRUE(style.open(QIODevice::ReadOnly));
    // The style sheet applies to the whole application, so it is cleared at the end; left in place
    // it could change the heights that later tests measure.
    qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
    // The new model is made after the style is set, so its windows are built under it. The
    // fixture's root now belongs to the replaced model, hence styled_root.
    tab->create_new_canvas(true, true);
    Placed styled_root = root_of(tab);
    Placed styled_child = placed(styled_root.window->add_child(QString(), true, false, 5, 0, true));
    for (const Placed &window : {styled_root, styled_child}) {
        QImage image(window.window->size(), QImage::Format_ARGB32_Premultiplied);
        // The image starts fully transparent, so a pixel that the window leaves out, or paints
        // half transparent, ends with an alpha below 255 and is counted.
        image.fill(Qt::transparent);
        window.window->render(&image);
        int see_through = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                see_through += qAlpha(image.pixel(x, y)) != 255 ? 1 : 0;
        }
        EXPECT_EQ(see_through, 0);
        EXPECT_EQ(window.proxy->opaqueArea().boundingRect(), window.proxy->boundingRect());
    }
    qApp->setStyleSheet(QString());
}

// A window on the canvas is drawn by its proxy: once a repaint has run it holds no buffer
// of its own size, and a change inside it still makes the canvas draw it again.
TEST_F(Canvas, WindowKeepsNoBufferOfItsOwnAndItsChangesReachTheCanvas)
{
    tab->show();
    Placed child = placed(root.window->add_child(QString(), true, false, 5, 0, true));
    // Only what lies in the viewport is drawn, so the child is brought into view before the events
    // that run the repaint.
    tab->canvas->centerOn(child.proxy);
    for (int round = 0; round < 3; ++round)
        QCoreApplication::processEvents();
    for (const Placed &window : {root, child}) {
        QBackingStore *store = window.window->backingStore();
        ASSERT_NE(store, nullptr);
        EXPECT_LE(store->size().width() * store->size().height(), 1);
    }

    test_support::PaintCounter counter;
    // Paint events of a graphics view go to its viewport, so the filter sits there. It is
    // installed after the first repaints, which therefore do not count.
    tab->canvas->viewport()->installEventFilter(&counter);
    child.window->id_label->setText(QStringLiteral("42"));
    for (int round = 0; round < 3; ++round)
        QCoreApplication::processEvents();
    tab->canvas->viewport()->removeEventFilter(&counter);
    EXPECT_GT(counter.paints, 0) << "the canvas draws the changed window again";
    QBackingStore *store = child.window->backingStore();
    EXPECT_LE(store->size().width() * store->size().height(), 1);
    tab->hide();
}

TEST_F(Canvas, TitleRowInOrder)
{
    ModuleWindow *window = root.window;
    QWidget *bar = window->titleBarWidget();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->objectName(), QStringLiteral("ModuleTitleBar"));
    auto *row = qobject_cast<QHBoxLayout *>(bar->layout());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->contentsMargins(), QMargins(0, 5, 0, 5));
    ASSERT_EQ(row->count(), 5);
    EXPECT_EQ(row->itemAt(0)->widget(), window->title_bar);
    EXPECT_EQ(row->itemAt(1)->widget(), window->id_label);
    EXPECT_NE(row->itemAt(2)->spacerItem(), nullptr);
    EXPECT_EQ(row->stretch(2), 1);
    // Tests that delete a window find this button by its index 3, so a new item placed before it
    // would break them too.
    auto *delete_button = qobject_cast<QPushButton *>(row->itemAt(3)->widget());
    ASSERT_NE(delete_button, nullptr);
    EXPECT_EQ(delete_button->text(), QString(QChar(0x2715)));
    EXPECT_EQ(delete_button->objectName(), QStringLiteral("DeleteButton"));
    auto *frame = qobject_cast<QFrame *>(row->itemAt(4)->widget());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->objectName(), QStringLiteral("ModuleTitleFrame"));
    EXPECT_EQ(frame->styleSheet(), QStringLiteral("border-bottom: 1px solid black;"));

    EXPECT_EQ(window->title_bar->title_label->full_text, QStringLiteral("Module"));
    EXPECT_EQ(window->title_bar->node, root_node);
    EXPECT_EQ(window->id_label->text(), QStringLiteral("0"));
    EXPECT_EQ(window->id_label->objectName(), QStringLiteral("ChildId"));
    EXPECT_EQ(window->id_label->size(), QSize(20, 20));
    EXPECT_EQ(window->id_label->alignment(), Qt::AlignCenter);
}

TEST_F(Canvas, TitleBarShowsTheNodesIdAndEditsTheNodesTitle)
{
    Placed first = child(root, 300);
    EXPECT_EQ(first.window->id_label->text(), QStringLiteral("1"));
    first.window->title_bar->make_editable();
    first.window->title_bar->title_edit->setText(QStringLiteral("Open the menu"));
    first.window->title_bar->finish_editing();
    EXPECT_EQ(first.node->record.title, "Open the menu");
    EXPECT_EQ(first.window->title_bar->title_label->full_text, QStringLiteral("Open the menu"))
        << "the module has one title: the one edited";
}

TEST_F(Canvas, DeleteButtonOnTheRootChangesNothing)
{
    auto *row = root.window->titleBarWidget()->layout();
    auto *delete_button = qobject_cast<QPushButton *>(row->itemAt(3)->widget());
    // After the click the root must still be registered, still be in the scene and still be the
    // one window counted.
    delete_button->click();
    EXPECT_EQ(NodeModuleMapping::instance().get_module_window(root_node), root.window);
    EXPECT_EQ(root.proxy->scene(), tab->scene);
    EXPECT_EQ(root.window->nb_windows, 1);
}

TEST_F(Canvas, TypeRowComesFirst)
{
    ModuleWindow *window = root.window;
    auto *type_row = qobject_cast<QHBoxLayout *>(window->contents_layout->itemAt(0)->layout());
    ASSERT_NE(type_row, nullptr);
    EXPECT_EQ(type_row->itemAt(0)->widget(), window->type_label);
    EXPECT_EQ(window->type_label->text(), QStringLiteral("Type:"));
    EXPECT_EQ(type_row->itemAt(1)->widget(), window->type_combo);
    EXPECT_EQ(window->contents_layout->itemAt(1)->widget(), window->load_image_button);
    EXPECT_EQ(window->contents_layout->itemAt(2)->widget(), window->image_container);
    EXPECT_EQ(window->type_combo->count(), 9);
    EXPECT_EQ(window->type_combo->currentText(), QStringLiteral("Image"));
    EXPECT_EQ(window->named_widget("type_combo"), window->type_combo);
    EXPECT_EQ(window->image_container->minimumSize(), QSize(190, 100));
    EXPECT_EQ(window->image_container->maximumSize(), QSize(190, 100));
}

TEST(ModuleWindowAlone, UnregisteredWindowShowsIdZeroAndHasNoNode)
{
    // No node is registered for this window, so the id shown falls back to 0 and init() has to
    // work without a node.
    ModuleWindow window(nullptr, nullptr);
    EXPECT_EQ(window.get_node(), nullptr);
    EXPECT_EQ(window.titleBarWidget(), nullptr) << "nothing is built before init";
    window.init();
    EXPECT_EQ(window.id_label->text(), QStringLiteral("0"));
    EXPECT_EQ(window.title_bar->node, nullptr);
}

TEST(ModuleWindowAlone, SubModuleOffersImageAndCoordinatesOnly)
{
    ModuleWindow window(nullptr, nullptr, true);
    window.init();
    ASSERT_EQ(window.type_combo->count(), 2);
    EXPECT_EQ(window.type_combo->itemText(0), QStringLiteral("Image"));
    EXPECT_EQ(window.type_combo->itemText(1), QStringLiteral("Coordinates"));
}

TEST(ModuleWindowAlone, WindowsShareTablesButNotTheirOwnLists)
{
    ModuleWindow first(nullptr, nullptr);
    ModuleWindow second(nullptr, nullptr);
    // Comparing addresses shows whether the windows refer to one table or hold copies: the type
    // names, visibility table and hotkey options are shared, the merged hotkey list is each
    // window's own.
    EXPECT_EQ(&first.type_names, &StaticWidgetsConf::TYPES_NAMES);
    EXPECT_EQ(&first.visibility_widgets, &second.visibility_widgets);
    EXPECT_EQ(&first.hotkey_options, &StaticWidgetsConf::HOTKEY_OPTIONS);
    EXPECT_NE(&first.merged_keypress_hotkey, &second.merged_keypress_hotkey);
    EXPECT_EQ(first.merged_keypress_hotkey.size(), 121);
    first.merged_keypress_hotkey.append(QStringLiteral("extra"));
    first.record().variables.set("x", 1.0);
    EXPECT_EQ(second.merged_keypress_hotkey.size(), 121);
    EXPECT_TRUE(second.record().variables.empty());
    EXPECT_EQ(first.nb_windows, 1);
    EXPECT_DOUBLE_EQ(first.record().precision(), 0.94);
    EXPECT_FALSE(first.run_thread);
    EXPECT_EQ(first.run_job, nullptr);
}

TEST(ModuleWindowAlone, WheelGoesPastTheWindow)
{
    ModuleWindow window(nullptr, nullptr);
    window.init();
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Accepted beforehand, so the event ends up ignored only if its handling makes it so. Qt
    // offers an ignored wheel event to the parent, so the window must not keep it.
    wheel.accept();
    QApplication::sendEvent(&window, &wheel);
    EXPECT_FALSE(wheel.isAccepted());
}

// Three children of the root at canvas x 400, 100 and 250, each with one child of its own.
struct Renumbering : Canvas
{
    // The children are created in the order right, left, middle, while by x they run left, middle,
    // right, so ids given in creation order would fail the tests. Each parent is declared before
    // its child because the initialisers run from top to bottom.
    Placed right = child(root, 400);
    Placed right_kid = child(right, 400);
    Placed left = child(root, 100);
    Placed left_kid = child(left, 100);
    Placed middle = child(root, 250);
    Placed middle_kid = child(middle, 250);
};

TEST_F(Renumbering, PreOrderBySiblingsCanvasX)
{
    left_kid.node->update_ids(); // from a leaf: the whole tree is renumbered
    // A parent comes before its child, and a whole branch before the next sibling: left 1 and its
    // child 2, then middle 3 and 4, then right 5 and 6.
    const std::pair<Placed *, int> expected[] = {{&root, 0},  {&left, 1},   {&left_kid, 2},  {&middle, 3},
                                                 {&middle_kid, 4}, {&right, 5}, {&right_kid, 6}};
    for (const auto &[placed, id] : expected) {
        EXPECT_EQ(placed->node->id, id);
        EXPECT_EQ(placed->window->id_label->text(), QString::number(id));
    }
    EXPECT_EQ(root_node->children, (std::vector<Node *>{left.node, middle.node, right.node}));
}

TEST_F(Renumbering, SubtreesFollowTheirRootsWhenMoved)
{
    // Moving left from x 100 to 500 makes the order middle 250, right 400, left 500. left_kid gets
    // 6 whatever its own x is, because x is compared among siblings only.
    left.proxy->setPos(500, 200);
    root.window->refresh_all_ids_from_root();
    EXPECT_EQ(root_node->children, (std::vector<Node *>{middle.node, right.node, left.node}));
    EXPECT_EQ(middle_kid.node->id, 2);
    EXPECT_EQ(left.node->id, 5);
    EXPECT_EQ(left_kid.node->id, 6);
}

TEST_F(Renumbering, EqualXKeepsTheEarlierOrder)
{
    middle.proxy->setPos(100, 200);
    root_node->update_ids();
    EXPECT_EQ(root_node->children, (std::vector<Node *>{left.node, middle.node, right.node}));
    // With the list swapped by hand, the tie at x 100 keeps the new order: middle 1, its child 2,
    // left 3. Breaking ties by creation order would undo the swap.
    std::swap(root_node->children[0], root_node->children[1]);
    root_node->update_ids();
    EXPECT_EQ(root_node->children, (std::vector<Node *>{middle.node, left.node, right.node}));
    EXPECT_EQ(middle.node->id, 1);
    EXPECT_EQ(left.node->id, 3);
}

TEST_F(Renumbering, IdLabelAnnouncesEveryRenumbering)
{
    QSignalSpy announced(left.window->id_label, &IdQLabel::textChanged);
    root_node->update_ids();
    // The second pass gives the same id again, yet it must be announced as well; a signal sent
    // only when the text changes would be missing here.
    root_node->update_ids();
    EXPECT_EQ(announced.count(), 2);
}

TEST_F(Renumbering, GotoWindowShowsItsTargetsNewIdWithoutRetargeting)
{
    // A GOTO module under the right child pointing at the right child's own child.
    root_node->update_ids();
    Placed jump = child(right, 600);
    {
        // With the combo's signals blocked, the change of type does not reach its handlers, so the
        // record's type and the GOTO field are put in place by hand below.
        const QSignalBlocker quiet(jump.window->type_combo);
        jump.window->type_combo->setCurrentIndex(StaticWidgetsConf::TYPES_NAMES.indexOf("GOTO"));
    }
    jump.node->record.type = model::ModuleType::Goto;
    auto *target_field = new CQSpinBox(jump.window->contents_widget);
    target_field->setValue(right_kid.node->id);
    jump.window->add_named_widget(QStringLiteral("goto_spinbox"), target_field);
    model::retarget_goto(*jump.node, right_kid.node->id);
    QSignalSpy changes(target_field, &QSpinBox::valueChanged);

    // At x 50 this branch comes first: right gets 1 and right_kid 2. The target had id 6 before,
    // so the field must go from 6 to 2, and without a valueChanged signal, which is also what a
    // user's own edit of the field sends.
    right.proxy->setPos(50, 200); // the right subtree moves to the front
    root_node->update_ids();
    EXPECT_EQ(right_kid.node->id, 2);
    EXPECT_EQ(target_field->value(), 2);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(jump.window->goto_target_module(), right_kid.window);

    NodeModuleMapping::instance().remove_from_module(right_kid.window);
    // At x 450 right is last again with id 5 and its children follow, so 2 is no longer the
    // target's number; the field keeps it because the target's window cannot be looked up.
    right.proxy->setPos(450, 200);
    root_node->update_ids();
    EXPECT_EQ(target_field->value(), 2) << "an unregistered target leaves the field alone";
    NodeModuleMapping::instance().associate(right_kid.node, right_kid.window, right_kid.proxy);
}

TEST_F(Renumbering, LinesRunFromBottomCentreToTopCentre)
{
    DockLine *line = left.window->line;
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(root.window->line, nullptr);
    const QPainterPath path = line->path();
    const QRect from = root.window->rect();
    // 125 is half the fixed width of 250. QRect::bottom() is the top plus the height minus 1, so
    // the line starts on the last pixel row inside the window.
    EXPECT_EQ(path.elementAt(0), root.proxy->mapToScene(QPointF(125, from.bottom())));
    EXPECT_EQ(path.currentPosition(), left.proxy->mapToScene(QPointF(125, 0)));
}

TEST_F(Renumbering, GrowingWindowRedrawsLinesTwoLevelsDown)
{
    // Deepen the left branch so a line three levels down exists.
    Placed deep = child(left_kid, 100);
    const QPainterPath deep_before = deep.window->line->path();
    const QPainterPath kid_before = left_kid.window->line->path();

    // Move the windows without redrawing (their filters off), then have the left window
    // refit its height.
    for (const Placed *moved : {&left_kid, &deep})
        moved->proxy->removeEventFilter(moved->window);
    left_kid.proxy->setPos(150, 400);
    deep.proxy->setPos(150, 600);
    // The change of type shrinks the window, and the refit that follows redraws the lines around
    // it from the positions set just above.
    left.window->type_combo->setCurrentIndex(StaticWidgetsConf::TYPES_NAMES.indexOf("Sleep"));

    const QRect from = left.window->rect();
    EXPECT_EQ(left.window->line->path().currentPosition(), left.proxy->mapToScene(QPointF(125, 0)));
    EXPECT_EQ(left_kid.window->line->path().elementAt(0), left.proxy->mapToScene(QPointF(125, from.bottom())))
        << "the line to the child starts at the new bottom edge";
    EXPECT_NE(left_kid.window->line->path(), kid_before);
    EXPECT_EQ(deep.window->line->path().currentPosition(), deep.proxy->mapToScene(QPointF(125, 0)))
        << "lines from children to grandchildren are redrawn";

    // One level further is not.
    Placed deeper = child(deep, 100);
    const QPainterPath deeper_before = deeper.window->line->path();
    deeper.proxy->removeEventFilter(deeper.window);
    deeper.proxy->setPos(300, 900);
    // Called directly on left: deeper hangs three levels below it, so its line keeps the old path
    // although its window has moved to (300, 900).
    left.window->update_node_lines();
    EXPECT_EQ(deeper.window->line->path(), deeper_before);
    (void)deep_before;
}

} // namespace
