// The popups of module windows on a real X server (Xvfb, the xcb platform, no window
// manager): a combo box's list or a field's context menu, opened on the canvas as a user
// opens it, must show whole above every window of the canvas and inside the part of the
// canvas the view shows; a list stands beside its box wherever the box stands, and keeps
// its current item in sight. What the server shows is read back from it; the pointer and
// the keys of the later cases are the X server's own (XTest).

#include "TestSupport.h"
#include "XUser.h"

#include "gui/canvas/BotModules.h"
#include "gui/canvas/CGraphicsProxyWidget.h"
#include "gui/canvas/NodeModuleMapping.h"
#include "gui/module/ModuleWindow.h"
#include "gui/shell/MainWindow.h"
#include "gui/widgets/CQComboBox.h"
#include "gui/widgets/ClickableLabel.h"
#include "gui/widgets/TitleBar.h"
#include "model/Node.h"
#include "model/StaticWidgetsConf.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGraphicsProxyWidget>
#include <QGraphicsView>
#include <QImage>
#include <QRegion>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Whether two pixels differ by more than the raster engine's rounding.
bool apart(QRgb a, QRgb b)
{
    constexpr int rounding = 4;
    return std::abs(qRed(a) - qRed(b)) > rounding || std::abs(qGreen(a) - qGreen(b)) > rounding ||
           std::abs(qBlue(a) - qBlue(b)) > rounding;
}

// The pixels in which `a` and `b` differ, short of those in `aside`.
int pixels_apart(const QImage &a, const QImage &b, const QRegion &aside = {})
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            count += apart(a.pixel(x, y), b.pixel(x, y)) && !aside.contains(QPoint(x, y)) ? 1 : 0;
    }
    return count;
}

class CanvasPopupsOnX11 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        QApplication::setCursorFlashTime(0);
        tab = BotModules::instance();
        main_window = test_support::show_models_tab(QSize(1000, 600));
        ASSERT_NE(main_window, nullptr);
        // No window manager: the window takes the keyboard focus when it is told to.
        main_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(main_window.get()));
    }

    void TearDown() override
    {
        if (QWidget *open = shown_popup())
            open->close();
    }

public:
    ModuleWindow *window(Node *node) const { return NodeModuleMapping::instance().get_module_window(node); }
    CGraphicsProxyWidget *proxy(Node *node) const { return NodeModuleMapping::instance().get_proxy_widget(node); }
    QGraphicsView *view() const { return tab->canvas; }

    // A new model whose root has `type`, at (x, y) on the canvas.
    Node *new_root(const char *type, QPointF at)
    {
        tab->create_new_canvas(true, true);
        QTest::qWait(50);
        Node *root = tab->root_node;
        window(root)->type_combo->setCurrentIndex(StaticWidgetsConf::TYPES_NAMES.indexOf(QString::fromUtf8(type)));
        proxy(root)->setPos(at);
        return root;
    }

    // Where a point of a widget inside a module window shows in the view.
    QPoint on_view(Node *node, const QWidget *inside, QPoint at) const
    {
        const QPoint in_window = inside->mapTo(window(node), at);
        return view()->mapFromScene(proxy(node)->mapToScene(QPointF(in_window)));
    }

    // The Keyboard window's text field.
    QWidget *text_field(Node *node) const { return window(node)->named_widget(QStringLiteral("presskey_field")); }

    // The part of the screen the view shows of the canvas.
    QRect view_on_screen() const
    {
        return QRect(view()->viewport()->mapToGlobal(QPoint(0, 0)), view()->viewport()->size());
    }

    // Where the open popup shows on the screen, from where the canvas holds it.
    QRect on_screen(const QWidget *popup) const
    {
        const QGraphicsProxyWidget *item = popup->graphicsProxyWidget();
        if (item == nullptr)
            return {};
        const QRect in_view = view()->mapFromScene(item->sceneBoundingRect()).boundingRect();
        return QRect(view()->viewport()->mapToGlobal(in_view.topLeft()), popup->size());
    }

    // What the server shows of `area` of the screen, once it stops changing.
    QImage settled(const QRect &area) const
    {
        QImage last;
        for (int round = 0; round < 60; ++round) {
            QTest::qWait(40);
            QImage now = main_window->screen()
                             ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
            if (!last.isNull() && now == last)
                return now;
            last = std::move(now);
        }
        ADD_FAILURE() << "the screen never stopped changing";
        return last;
    }

    // The popup of a window that shows on the canvas; none when none shows.
    QWidget *shown_popup() const
    {
        for (QGraphicsItem *item : view()->scene()->items()) {
            auto *holder = dynamic_cast<QGraphicsProxyWidget *>(item);
            QWidget *held = holder != nullptr ? holder->widget() : nullptr;
            if (held != nullptr && held->windowType() == Qt::Popup && held->isVisible())
                return held;
        }
        return nullptr;
    }

    // Opens the popup `open` makes; the popup, once it shows.
    QWidget *open_popup(const std::function<void()> &open) const
    {
        open();
        EXPECT_TRUE(QTest::qWaitFor([this] { return shown_popup() != nullptr; }, 5000));
        QTest::qWait(100);
        return shown_popup();
    }

    // A key pressed where the user presses it: sent to the widget with the keyboard focus.
    static void press(Qt::Key key) { QTest::keyClick(static_cast<QWidget *>(nullptr), key); }

    void close_popup() const
    {
        if (shown_popup() != nullptr)
            press(Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([this] { return shown_popup() == nullptr; }, 5000));
        QTest::qWait(50);
    }

    void save(const QImage &image, const std::string &name) const
    {
        QString file = QString::fromStdString(name);
        file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
        image.save(test_support::bin_dir() + "/../canvas_popup_" + file + ".png");
    }

    // Where a point of the view lies on the screen, in the X server's pixels.
    QPoint on_server(QPoint in_view) const
    {
        return (QPointF(view()->viewport()->mapToGlobal(in_view)) * main_window->devicePixelRatioF()).toPoint();
    }

    // A module window's box on the screen.
    QRect box_on_screen(Node *node, const QWidget *box) const
    {
        return QRect(view()->viewport()->mapToGlobal(on_view(node, box, QPoint(0, 0))), box->size());
    }

    // Drags a window by its title with the pointer of the X server, by `offset` (view
    // pixels), in the steps of a user's hand.
    void drag_with_mouse(Node *node, QPoint offset)
    {
        const QWidget *title = window(node)->title_bar->title_label;
        const QPoint from = on_view(node, title, QPoint(8, title->height() / 2));
        ASSERT_TRUE(view()->viewport()->rect().contains(from)) << "the title shows in the view";
        const QPoint start = on_server(from);
        user.move_to(start.x(), start.y());
        QTest::qWait(50);
        user.press();
        QTest::qWait(50);
        constexpr int steps = 30;
        for (int step = 1; step <= steps; ++step) {
            const QPoint at = on_server(from + offset * step / steps);
            user.move_to(at.x(), at.y());
            QTest::qWait(10);
        }
        QTest::qWait(50);
        user.release();
        // The canvas grows its scroll bars once the event loop turns.
        QTest::qWait(300);
    }

    // Clicks, with the pointer of the X server, the middle of what the view shows of a box.
    QWidget *open_list_with_mouse(Node *node, const QWidget *box)
    {
        const QRect in_view = QRect(on_view(node, box, QPoint(0, 0)), box->size()) & view()->viewport()->rect();
        EXPECT_FALSE(in_view.isEmpty()) << "the box shows in the view";
        const QPoint at = on_server(in_view.center());
        return open_popup([&] { user.click(at.x(), at.y()); });
    }

    // Whether the screen shows the item in `row` of the open list of `combo` whole: inside
    // the list's rows and inside the view.
    bool shows_item(const QComboBox *combo, const QWidget *popup, int row) const
    {
        const QAbstractItemView *list = combo->view();
        const QRect area = on_screen(popup);
        const QRect in_list = list->visualRect(list->model()->index(row, 0));
        const int top = area.y() + list->viewport()->mapTo(popup, QPoint(0, 0)).y();
        const int item_top = area.y() + list->viewport()->mapTo(popup, in_list.topLeft()).y();
        const QRect rows(area.x() + 1, top, 1, list->viewport()->height());
        const QRect item(area.x() + 1, item_top, 1, in_list.height());
        return rows.contains(item) && view_on_screen().contains(item);
    }

    // The open list of `combo` stands whole inside what the view shows, directly above or
    // below its box, shows items (every item when it does not scroll) and its current
    // item, and the server shows it as the list draws itself.
    void expect_list_beside_its_box(const char *step, Node *node, const QComboBox *combo, QWidget *popup,
                                    bool current_in_sight = true)
    {
        SCOPED_TRACE(step);
        const QRect area = on_screen(popup);
        const QRect inside = view_on_screen();
        const QRect box = box_on_screen(node, combo);
        const auto text = [](const QRect &r) {
            return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
                   std::to_string(r.height());
        };
        const std::string where = "list at " + text(area) + ", box at " + text(box) + ", view at " + text(inside);
        EXPECT_TRUE(inside.contains(area)) << where;
        const bool below = std::abs(area.top() - (box.bottom() + 1)) <= 1;
        const bool above = std::abs(area.bottom() + 1 - box.top()) <= 1;
        EXPECT_TRUE(below || above) << "not beside its box: " << where;
        EXPECT_TRUE(area.left() <= box.right() && area.right() >= box.left()) << "not beside its box: " << where;

        QAbstractItemView *list = combo->view();
        int whole = 0;
        for (int row = 0; row < combo->count(); ++row)
            whole += shows_item(combo, popup, row) ? 1 : 0;
        EXPECT_GE(whole, std::min(combo->count(), 3)) << "items shown whole; " << where;
        if (list->verticalScrollBar()->maximum() == 0) {
            EXPECT_EQ(whole, combo->count()) << "a list that does not scroll shows every item; " << where;
        }
        if (current_in_sight) {
            EXPECT_TRUE(shows_item(combo, popup, list->currentIndex().row()))
                << "the current item, " << combo->itemText(list->currentIndex().row()).toStdString()
                << ", is out of sight; " << where;
        }

        // Where Qt scales the points by a fraction, the canvas draws the list's text at other
        // fractions of a pixel than the list draws it alone: there the list is no reference
        // for itself (the tests that scale compare the view with a full repaint instead).
        const QRect shown_part = area.adjusted(2, 2, -2, -2) & inside;
        if (shown_part.isEmpty() || main_window->devicePixelRatioF() != 1)
            return;
        const QImage shown = settled(shown_part);
        const QImage drawn = popup->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(
            QRect(shown_part.topLeft() - area.topLeft(), shown_part.size()));
        const int wrong = pixels_apart(shown, drawn);
        EXPECT_EQ(wrong, 0) << wrong << " pixels of the list differ from what the list draws; " << where;
        if (wrong != 0) {
            save(shown, std::string("edge_") + step + "_shown");
            save(drawn, std::string("edge_") + step + "_drawn");
        }
    }

    // Down pressed twelve times at the keyboard, the current item in sight after each
    // press; Return then chooses the item shown highlighted.
    void walk_down_and_choose(Node *node, QComboBox *combo, QWidget *popup)
    {
        QAbstractItemView *list = combo->view();
        const int scrolled_right = view()->horizontalScrollBar()->value();
        const int scrolled_down = view()->verticalScrollBar()->value();
        const int presses = 12;
        for (int press = 1; press <= presses; ++press) {
            user.key("Down");
            QTest::qWait(30);
            EXPECT_TRUE(shows_item(combo, popup, list->currentIndex().row()))
                << "Down pressed " << press << " times: the current item, "
                << combo->itemText(list->currentIndex().row()).toStdString() << ", is out of sight";
        }
        QTest::qWait(100);
        const int highlighted = list->currentIndex().row();
        EXPECT_EQ(view()->horizontalScrollBar()->value(), scrolled_right) << "the keys scrolled the canvas";
        EXPECT_EQ(view()->verticalScrollBar()->value(), scrolled_down) << "the keys scrolled the canvas";
        EXPECT_EQ(highlighted, std::min(combo->count() - 1, presses + std::max(0, combo->currentIndex())));
        expect_list_beside_its_box("after Down pressed twelve times", node, combo, popup);
        user.key("Return");
        EXPECT_TRUE(QTest::qWaitFor([this] { return shown_popup() == nullptr; }, 5000));
        EXPECT_EQ(combo->currentIndex(), highlighted) << "Return chose another item than the one shown";
    }

    // How far the view is scrolled, across and down.
    QPoint scrolled() const { return {view()->horizontalScrollBar()->value(), view()->verticalScrollBar()->value()}; }

    // Turns the wheel of the X server's pointer at a point of the screen (points): `notches`
    // notches away from the user (up) when positive, towards the user (down) when negative.
    void turn_wheel(QPoint on_screen_at, int notches)
    {
        const QPoint at = (QPointF(on_screen_at) * main_window->devicePixelRatioF()).toPoint();
        user.move_to(at.x(), at.y());
        QTest::qWait(50);
        for (int notch = 0; notch < std::abs(notches); ++notch) {
            user.click(at.x(), at.y(), notches > 0 ? 4 : 5);
            QTest::qWait(60);
        }
        QTest::qWait(150);
    }

    // What the server shows of the view, once idle, is what it shows once the window is
    // repainted whole. With `popup` open, its frame and rounded corners are left aside: the
    // list repaints the rows it changes, and where Qt scales the points by a fraction, the
    // edges of such a repaint blend with what lies under the list.
    void expect_view_as_repainted(const std::string &step, const QWidget *popup = nullptr)
    {
        SCOPED_TRACE(step);
        const QRect area = view_on_screen();
        const QImage shown = settled(area);
        main_window->repaint();
        const QImage repainted = settled(area);
        QRegion aside;
        if (popup != nullptr) {
            const qreal ratio = main_window->devicePixelRatioF();
            const auto in_pixels = [&](const QRect &points) {
                const QRectF scaled(QPointF(points.topLeft() - area.topLeft()) * ratio, QSizeF(points.size()) * ratio);
                return scaled.toAlignedRect();
            };
            const QRect list = on_screen(popup);
            aside = QRegion(in_pixels(list.adjusted(-1, -1, 1, 1))) - QRegion(in_pixels(list.adjusted(2, 2, -2, -2)));
        }
        const int wrong = pixels_apart(shown, repainted, aside);
        EXPECT_EQ(wrong, 0) << wrong << " pixels of the view differ from a full repaint";
        if (wrong != 0) {
            save(shown, step + "_shown");
            save(repainted, step + "_repainted");
        }
    }

    XUser user;
    BotModules *tab = nullptr;
    std::unique_ptr<MainWindow> main_window;
};

// A window's popup over windows made after it: what the server shows of the popup is what
// it shows with those windows hidden.
struct OverlapCase
{
    std::string name;
    // Lays out the model; the window whose popup opens.
    std::function<Node *(CanvasPopupsOnX11 &)> lay_out;
    // Opens the popup of that window.
    std::function<void(CanvasPopupsOnX11 &, Node *)> open;
};

TEST_F(CanvasPopupsOnX11, APopupShowsAboveEveryLaterWindow)
{
    const auto click_type_list = [](CanvasPopupsOnX11 &test, Node *node) {
        const QWidget *combo = test.window(node)->type_combo;
        QTest::mouseClick(test.view()->viewport(), Qt::LeftButton, {}, test.on_view(node, combo, combo->rect().center()));
    };
    const std::vector<OverlapCase> cases{
        {"type list under a later window",
         [](CanvasPopupsOnX11 &test) {
             Node *root = test.new_root("Coordinates", {10, 20});
             Node *child = test.window(root)->add_child();
             test.proxy(child)->setPos(150, 200);
             return root;
         },
         click_type_list},
        {"type list of a Drag'n'Drop window over its sub-modules",
         [](CanvasPopupsOnX11 &test) { return test.new_root("Drag'n'Drop", {10, 20}); }, click_type_list},
        {"context menu of a field under a later window",
         [](CanvasPopupsOnX11 &test) {
             Node *root = test.new_root("Keyboard", {10, 20});
             ModuleWindow *opener = test.window(root);
             opener->toggle_options_and_adjust_children_pos();
             Node *child = opener->add_child();
             const QWidget *field = test.text_field(root);
             const QPointF field_at = test.proxy(root)->mapToScene(QPointF(field->mapTo(opener, QPoint(0, 0))));
             test.proxy(child)->setPos(field_at + QPointF(40, 20));
             return root;
         },
         [](CanvasPopupsOnX11 &test, Node *node) {
             const QWidget *field = test.text_field(node);
             const QPoint at = test.on_view(node, field, QPoint(10, field->height() / 2));
             QWidget *viewport = test.view()->viewport();
             QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
             // What the window system makes of a right-button press.
             QTest::mousePress(viewport, Qt::RightButton, {}, at);
             QContextMenuEvent asked(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
             QApplication::sendEvent(viewport, &asked);
             QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
         }},
    };
    for (const OverlapCase &one : cases) {
        SCOPED_TRACE(one.name);
        Node *opener = one.lay_out(*this);
        QTest::qWait(200);
        std::vector<Node *> later;
        for (Node *node : tab->root_node->subtree()) {
            if (node != opener)
                later.push_back(node);
        }
        ASSERT_FALSE(later.empty());

        QWidget *popup = open_popup([&] { one.open(*this, opener); });
        ASSERT_NE(popup, nullptr);
        const QRect area = on_screen(popup);
        ASSERT_FALSE(area.isEmpty());
        bool under_a_later_window = false;
        for (Node *node : later) {
            const QRect window_area = view()->mapFromScene(proxy(node)->sceneBoundingRect()).boundingRect();
            under_a_later_window |= QRect(view()->viewport()->mapToGlobal(window_area.topLeft()), window_area.size())
                                        .intersects(area);
        }
        EXPECT_TRUE(under_a_later_window) << "the case lays a later window where the popup opens";
        const QImage shown = settled(area);
        close_popup();

        for (Node *node : later)
            proxy(node)->hide();
        QWidget *alone = open_popup([&] { one.open(*this, opener); });
        ASSERT_NE(alone, nullptr);
        EXPECT_EQ(on_screen(alone), area) << "the popup opens where it opened before";
        const QImage reference = settled(area);
        close_popup();
        for (Node *node : later)
            proxy(node)->show();

        const int wrong = pixels_apart(shown, reference);
        EXPECT_EQ(wrong, 0) << wrong << " of the popup's pixels differ from the popup with no later window";
        if (wrong != 0) {
            save(shown, one.name + "_shown");
            save(reference, one.name + "_alone");
        }
    }
}

// A list of a window that stands near the bottom of what the view shows.
struct BottomCase
{
    std::string name;
    const char *type;
    // Whether the list is in the Options panel.
    bool in_options;
    const char *combo_name;
};

TEST_F(CanvasPopupsOnX11, AListOpenedNearTheCanvasBottomShowsEveryItemInsideTheView)
{
    const std::vector<BottomCase> cases{
        {"type list", "Coordinates", false, "type_combo"},
        // 200 units tall, its items scroll inside it.
        {"key list", "Keyboard", true, "hotkey_selector1"},
    };
    for (const BottomCase &one : cases) {
        SCOPED_TRACE(one.name);
        Node *root = new_root(one.type, {10, 20});
        if (one.in_options)
            window(root)->toggle_options_and_adjust_children_pos();
        QTest::qWait(200);
        const auto *combo = qobject_cast<QComboBox *>(window(root)->named_widget(QString::fromUtf8(one.combo_name)));
        ASSERT_NE(combo, nullptr);
        // The list's box 40 units above the bottom of what the view shows.
        const QRectF seen = view()->mapToScene(view()->viewport()->rect()).boundingRect();
        const QPointF combo_in_window(combo->mapTo(window(root), combo->rect().center()));
        proxy(root)->setPos(200, seen.bottom() - 40 - combo_in_window.y());
        QTest::qWait(300);
        const QPoint combo_at = on_view(root, combo, combo->rect().center());
        ASSERT_TRUE(view()->viewport()->rect().contains(combo_at));
        ASSERT_LT(view()->viewport()->height() - combo_at.y(), 60);

        QWidget *popup = open_popup([&] { QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, combo_at); });
        ASSERT_NE(popup, nullptr);
        QAbstractItemView *list = combo->view();
        const QRect inside = view_on_screen();
        // The rows of the screen that show an item of the list.
        const auto item_on_screen = [&](int row) {
            const QRect in_list = list->visualRect(list->model()->index(row, 0));
            const QPoint at = on_screen(popup).topLeft() + list->viewport()->mapTo(popup, in_list.topLeft());
            return QRect(on_screen(popup).x(), at.y(), 1, in_list.height());
        };
        const auto expect_shown_whole = [&](const char *step) {
            SCOPED_TRACE(step);
            const QRect area = on_screen(popup);
            EXPECT_TRUE(inside.contains(area)) << "list at " << area.x() << "," << area.y() << " " << area.width()
                                               << "x" << area.height() << ", view at " << inside.x() << ","
                                               << inside.y() << " " << inside.width() << "x" << inside.height();
            // Every item, or, in a list that scrolls, every item it shows.
            const bool scrolls = list->verticalScrollBar()->maximum() > 0;
            for (int row = 0; row < combo->count(); ++row) {
                if (scrolls && !list->viewport()->rect().intersects(list->visualRect(list->model()->index(row, 0))))
                    continue;
                const QRect item = item_on_screen(row);
                EXPECT_TRUE(inside.contains(item) && area.contains(item))
                    << combo->itemText(row).toStdString() << " is not shown, at " << item.y() << " to "
                    << item.bottom() << ", the list from " << area.y() << " to " << area.bottom()
                    << ", the view from " << inside.y() << " to " << inside.bottom();
            }
            const QRect current = item_on_screen(list->currentIndex().row());
            EXPECT_TRUE(inside.contains(current) && area.contains(current)) << "the choice is out of sight";
            // The server shows the list as the list draws itself (its frame and rounded
            // corners, which blend with what lies under them, aside).
            const QRect shown_part = area.adjusted(2, 2, -2, -2) & inside;
            const QImage shown = settled(shown_part);
            const QImage drawn = popup->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(
                QRect(shown_part.topLeft() - area.topLeft(), shown_part.size()));
            const int wrong = pixels_apart(shown, drawn);
            EXPECT_EQ(wrong, 0) << wrong << " pixels of the list differ from what the list draws";
            if (wrong != 0) {
                save(shown, "bottom_" + one.name + "_" + step + "_shown");
                save(drawn, "bottom_" + one.name + "_" + step + "_drawn");
            }
        };
        expect_shown_whole("opened");
        // Down to the last item, as far as the list scrolls.
        for (int row = list->currentIndex().row(); row + 1 < std::min(combo->count(), 12); ++row)
            press(Qt::Key_Down);
        QTest::qWait(100);
        EXPECT_EQ(list->currentIndex().row(), std::min(combo->count(), 12) - 1);
        expect_shown_whole("moved down");
        close_popup();
    }
}

TEST_F(CanvasPopupsOnX11, AClickOnAListOverALaterWindowChoosesTheItem)
{
    Node *root = new_root("Coordinates", {10, 20});
    Node *child = window(root)->add_child();
    proxy(child)->setPos(150, 200);
    QTest::qWait(200);
    const CQComboBox *combo = window(root)->type_combo;
    QWidget *popup = open_popup([&] {
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, on_view(root, combo, combo->rect().center()));
    });
    ASSERT_NE(popup, nullptr);
    QAbstractItemView *list = combo->view();
    const int wanted = StaticWidgetsConf::TYPES_NAMES.indexOf(QStringLiteral("Variables Actions"));
    const QRect item = list->visualRect(list->model()->index(wanted, 0));
    const QPoint item_on_screen = on_screen(popup).topLeft() + list->viewport()->mapTo(popup, item.center());
    const QPoint at = view()->viewport()->mapFromGlobal(item_on_screen);
    ASSERT_TRUE(proxy(child)->sceneBoundingRect().contains(view()->mapToScene(at)))
        << "the item lies over the later window";
    QTest::mouseMove(view()->viewport(), at);
    QTest::qWait(50);
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(QTest::qWaitFor([this] { return shown_popup() == nullptr; }, 5000));
    EXPECT_EQ(combo->currentIndex(), wanted);
    EXPECT_EQ(window(root)->module_type(), model::ModuleType::VariablesActions);
    EXPECT_EQ(window(child)->module_type(), model::ModuleType::Image) << "the later window took the click";
}

// A list opened where a user brings its box: a window dragged with the mouse until the box
// stands at the bottom of the view or partly below it, a scrolled view.
struct EdgeCase
{
    std::string name;
    const char *type;
    // Whether the list is in the Options panel.
    bool in_options;
    const char *combo_name;
    // Brings the box where the list opens; the window of the box.
    std::function<Node *(CanvasPopupsOnX11 &, const char *type, bool in_options, const char *combo_name)> bring;
};

// The box of `name` in the window of `node`.
QComboBox *box_of(CanvasPopupsOnX11 &test, Node *node, const char *name)
{
    return qobject_cast<QComboBox *>(test.window(node)->named_widget(QString::fromUtf8(name)));
}

// A new model whose root has `type`, its Options panel open when asked.
Node *new_model(CanvasPopupsOnX11 &test, const char *type, bool in_options)
{
    Node *root = test.new_root(type, {10, 20});
    if (in_options)
        test.window(root)->toggle_options_and_adjust_children_pos();
    QTest::qWait(200);
    return root;
}

// Opens the list of the box `combo_name` and closes it again, as a user looks at it before
// the box moves.
void look_at_list(CanvasPopupsOnX11 &test, Node *node, const char *combo_name)
{
    EXPECT_NE(test.open_list_with_mouse(node, box_of(test, node, combo_name)), nullptr);
    test.user.key("Escape");
    EXPECT_TRUE(QTest::qWaitFor([&test] { return test.shown_popup() == nullptr; }, 5000));
}

// Scrolls the view until the middle of the box `combo_name` stands `from_top` view pixels
// below the top of the view.
void scroll_box_to(CanvasPopupsOnX11 &test, Node *node, const char *combo_name, int from_top)
{
    const QWidget *box = box_of(test, node, combo_name);
    QScrollBar *bar = test.view()->verticalScrollBar();
    bar->setValue(bar->value() + test.on_view(node, box, box->rect().center()).y() - from_top);
    QTest::qWait(300);
    EXPECT_GT(bar->value(), 0) << "the view is scrolled";
    EXPECT_EQ(test.on_view(node, box, box->rect().center()).y(), from_top);
}

// Drags `node`'s window with the mouse so that the middle of its box ends `above_bottom`
// view pixels above the bottom of the view (negative: below it).
void drag_box_to_bottom(CanvasPopupsOnX11 &test, Node *node, const char *combo_name, int above_bottom)
{
    const QWidget *box = box_of(test, node, combo_name);
    const QPoint at = test.on_view(node, box, box->rect().center());
    test.drag_with_mouse(node, QPoint(0, test.view()->viewport()->height() - above_bottom - at.y()));
}

// A new model whose root window stands far down the canvas, its list looked at in the middle
// of the view, the view then scrolled until the middle of the box stands `from_top` view
// pixels below the top of the view (negative: above its bottom).
Node *scrolled_model(CanvasPopupsOnX11 &test, const char *type, bool in_options, const char *combo_name, int from_top)
{
    Node *root = new_model(test, type, in_options);
    test.proxy(root)->setPos(300, 1600);
    // The canvas reaches far below it: the view scrolls as far as it is asked.
    Node *child = test.window(root)->add_child();
    test.proxy(child)->setPos(300, 3000);
    QTest::qWait(300);
    const int height = test.view()->viewport()->height();
    scroll_box_to(test, root, combo_name, height / 2);
    look_at_list(test, root, combo_name);
    scroll_box_to(test, root, combo_name, from_top >= 0 ? from_top : height + from_top);
    return root;
}

TEST_F(CanvasPopupsOnX11, AListOpensWholeBesideItsBoxWhereverTheBoxStands)
{
    main_window->resize(1900, 830);
    QTest::qWait(300);
    ASSERT_TRUE(user.ok()) << "no X server with XTest";
    const auto dragged_to = [](int above_bottom) {
        return [above_bottom](CanvasPopupsOnX11 &test, const char *type, bool in_options, const char *combo_name) {
            Node *root = new_model(test, type, in_options);
            look_at_list(test, root, combo_name);
            drag_box_to_bottom(test, root, combo_name, above_bottom);
            return root;
        };
    };
    const auto scrolled_to = [](int from_top) {
        return [from_top](CanvasPopupsOnX11 &test, const char *type, bool in_options, const char *combo_name) {
            return scrolled_model(test, type, in_options, combo_name, from_top);
        };
    };
    const std::vector<EdgeCase> cases{
        {"type list, window dragged until its box stands in the last pixels of the view", "Coordinates", false,
         "type_combo", dragged_to(15)},
        {"type list, window dragged until its box stands partly below the view", "Coordinates", false,
         "type_combo", dragged_to(-6)},
        {"key list, window dragged until its box stands in the last pixels of the view", "Keyboard", true,
         "hotkey_selector3", dragged_to(15)},
        {"type list of a sub-module dragged until its box stands in the last pixels of the view", "Coordinates",
         false, "type_combo",
         [](CanvasPopupsOnX11 &test, const char *type, bool in_options, const char *combo_name) {
             Node *root = new_model(test, type, in_options);
             Node *child = test.window(root)->add_child();
             QTest::qWait(200);
             look_at_list(test, child, combo_name);
             drag_box_to_bottom(test, child, combo_name, 12);
             return child;
         }},
        {"type list in a scrolled view, its box in the last pixels of the view", "Coordinates", false, "type_combo",
         scrolled_to(-15)},
        {"key list in a scrolled view, its box partly above the view", "Keyboard", true, "hotkey_selector3",
         scrolled_to(0)},
    };
    for (const EdgeCase &one : cases) {
        SCOPED_TRACE(one.name);
        Node *node = one.bring(*this, one.type, one.in_options, one.combo_name);
        ASSERT_FALSE(HasFatalFailure());
        QComboBox *combo = box_of(*this, node, one.combo_name);
        ASSERT_NE(combo, nullptr);
        QWidget *popup = open_list_with_mouse(node, combo);
        ASSERT_NE(popup, nullptr);
        expect_list_beside_its_box("opened", node, combo, popup);
        walk_down_and_choose(node, combo, popup);
        close_popup();
    }
}

TEST_F(CanvasPopupsOnX11, AKeyListInAShortViewKeepsItsCurrentItemInSight)
{
    ASSERT_TRUE(user.ok()) << "no X server with XTest";
    // 330: the view has less room above and below a box than a key list is tall; 250: the
    // view itself is shorter than a key list.
    for (const int height : {330, 250}) {
        // As a tool resizes it where no window manager runs.
        user.resize_window(main_window->winId(), 1000, height);
        EXPECT_TRUE(QTest::qWaitFor([&] { return main_window->height() == height; }, 5000));
        QTest::qWait(300);
        if (height == 250) {
            ASSERT_LT(view()->viewport()->height(), 200) << "the view is shorter than a key list";
        }
        // The box's middle at a third and at two thirds of the view's height.
        for (const int part : {1, 2}) {
            const std::string name = "window " + std::to_string(height) + " tall, box at " + std::to_string(part) +
                                     "/3 of the view";
            SCOPED_TRACE(name);
            Node *root =
                scrolled_model(*this, "Keyboard", true, "hotkey_selector3", view()->viewport()->height() * part / 3);
            QComboBox *combo = box_of(*this, root, "hotkey_selector3");
            QWidget *popup = open_list_with_mouse(root, combo);
            ASSERT_NE(popup, nullptr);
            expect_list_beside_its_box(name.c_str(), root, combo, popup);
            walk_down_and_choose(root, combo, popup);
            close_popup();
        }
    }
}
// An open list under the pointer of the X server's wheel, then closed one way or another.
struct WheelCase
{
    std::string name;
    const char *type;
    // Whether the list is in the Options panel.
    bool in_options;
    const char *combo_name;
    // Whether the list opens on its last item: scrolled to its end, as far as it scrolls.
    bool at_last_item;
};

struct ClosingWay
{
    std::string name;
    // Closes the open list of `combo`.
    std::function<void(CanvasPopupsOnX11 &, QComboBox *combo, QWidget *popup)> close;
};

TEST_F(CanvasPopupsOnX11, TheWheelOverAnOpenListScrollsOnlyTheListAndTheClosedListLeavesNothing)
{
    ASSERT_TRUE(user.ok()) << "no X server with XTest";
    // A point of the view where the canvas shows no window.
    const auto empty_spot = [](CanvasPopupsOnX11 &test) {
        const QPoint at(test.view()->viewport()->width() - 40, 40);
        EXPECT_EQ(test.view()->itemAt(at), nullptr) << "the spot shows no window";
        return at;
    };
    const std::vector<WheelCase> lists{
        // Nine items, no scroll bar of its own.
        {"type list", "Coordinates", false, "type_combo", false},
        // 200 units tall, its items scroll inside it.
        {"Press Hotkey list", "Keyboard", true, "hotkey_selector3", true},
    };
    const std::vector<ClosingWay> ways{
        {"an item picked",
         [](CanvasPopupsOnX11 &test, QComboBox *combo, QWidget *popup) {
             QAbstractItemView *list = combo->view();
             const QModelIndex item = list->indexAt(list->viewport()->rect().center());
             ASSERT_TRUE(item.isValid());
             const QPoint at = test.on_screen(popup).topLeft() +
                               list->viewport()->mapTo(popup, list->visualRect(item).center());
             const QPoint on_server = (QPointF(at) * test.main_window->devicePixelRatioF()).toPoint();
             test.user.move_to(on_server.x(), on_server.y());
             QTest::qWait(50);
             test.user.click(on_server.x(), on_server.y());
             EXPECT_TRUE(QTest::qWaitFor([&test] { return test.shown_popup() == nullptr; }, 5000));
             EXPECT_EQ(combo->currentIndex(), item.row()) << "the item under the pointer was chosen";
         }},
        {"Escape",
         [](CanvasPopupsOnX11 &test, QComboBox *, QWidget *) {
             test.user.key("Escape");
             EXPECT_TRUE(QTest::qWaitFor([&test] { return test.shown_popup() == nullptr; }, 5000));
         }},
        {"a click elsewhere on the canvas",
         [empty_spot](CanvasPopupsOnX11 &test, QComboBox *, QWidget *) {
             const QPoint at = test.on_server(empty_spot(test));
             test.user.move_to(at.x(), at.y());
             QTest::qWait(50);
             test.user.click(at.x(), at.y());
             EXPECT_TRUE(QTest::qWaitFor([&test] { return test.shown_popup() == nullptr; }, 5000));
         }},
        // On the track below the handle, where a press pages the canvas down.
        {"a press on the canvas's scroll bar",
         [](CanvasPopupsOnX11 &test, QComboBox *, QWidget *) {
             const QScrollBar *bar = test.view()->verticalScrollBar();
             const QPoint at = (QPointF(bar->mapToGlobal(QPoint(bar->width() / 2, bar->height() - 30))) *
                                test.main_window->devicePixelRatioF())
                                   .toPoint();
             test.user.move_to(at.x(), at.y());
             QTest::qWait(50);
             test.user.click(at.x(), at.y());
             EXPECT_TRUE(QTest::qWaitFor([&test] { return test.shown_popup() == nullptr; }, 5000));
         }},
    };
    for (const WheelCase &one : lists) {
        for (const ClosingWay &way : ways) {
            const std::string name = one.name + ", closed by " + way.name;
            SCOPED_TRACE(name);
            // The canvas scrolls either way: the box in the middle of a scrolled view.
            Node *root = scrolled_model(*this, one.type, one.in_options, one.combo_name,
                                        view()->viewport()->height() / 2);
            ASSERT_FALSE(HasFatalFailure());
            QComboBox *combo = box_of(*this, root, one.combo_name);
            ASSERT_NE(combo, nullptr);
            if (one.at_last_item)
                combo->setCurrentIndex(combo->count() - 1);
            QWidget *popup = open_list_with_mouse(root, combo);
            ASSERT_NE(popup, nullptr);
            QScrollBar *list_bar = combo->view()->verticalScrollBar();
            if (one.at_last_item) {
                ASSERT_GT(list_bar->maximum(), 0) << "the list scrolls";
                ASSERT_EQ(list_bar->value(), list_bar->maximum()) << "the list opens at its end";
            } else {
                ASSERT_EQ(list_bar->maximum(), 0) << "the list does not scroll";
            }
            const QPoint canvas_at = scrolled();
            const QPoint over_list = on_screen(popup).center();

            turn_wheel(over_list, -3);
            EXPECT_EQ(scrolled(), canvas_at) << "the wheel down over the list moved the canvas";
            ASSERT_EQ(shown_popup(), popup) << "the wheel down over the list closed it";
            EXPECT_EQ(list_bar->value(), list_bar->maximum());

            turn_wheel(over_list, 3);
            EXPECT_EQ(scrolled(), canvas_at) << "the wheel up over the list moved the canvas";
            ASSERT_EQ(shown_popup(), popup) << "the wheel up over the list closed it";
            if (one.at_last_item) {
                EXPECT_LT(list_bar->value(), list_bar->maximum()) << "the wheel up did not scroll the list";
            }

            // Elsewhere on the canvas, as at a list in a window of its own: nothing happens.
            turn_wheel(view()->viewport()->mapToGlobal(empty_spot(*this)), -2);
            EXPECT_EQ(scrolled(), canvas_at) << "the wheel beside the open list moved the canvas";
            ASSERT_EQ(shown_popup(), popup) << "the wheel beside the open list closed it";
            const QScrollBar *bar = view()->verticalScrollBar();
            turn_wheel(bar->mapToGlobal(bar->rect().center()), -2);
            EXPECT_EQ(scrolled(), canvas_at) << "the wheel over the canvas's scroll bar moved the canvas";
            ASSERT_EQ(shown_popup(), popup) << "the wheel over the canvas's scroll bar closed the list";
            // The wheel scrolled the list away from its current item.
            expect_list_beside_its_box("after the wheel", root, combo, popup, !one.at_last_item);
            expect_view_as_repainted(name + ", open after the wheel", popup);

            way.close(*this, combo, popup);
            ASSERT_EQ(shown_popup(), nullptr);
            EXPECT_EQ(scrolled(), canvas_at) << "closing the list moved the canvas";
            expect_view_as_repainted(name);

            // A closed box passes the wheel on: the canvas scrolls.
            turn_wheel(box_on_screen(root, combo).center(), -1);
            EXPECT_GT(scrolled().y(), canvas_at.y()) << "the wheel over the closed box did not scroll the canvas";
            EXPECT_EQ(shown_popup(), nullptr);
        }
    }
}

// A box with the keyboard focus, scrolled out of sight; its list opened with a key.
struct OutOfSightCase
{
    std::string name;
    std::vector<const char *> keys;
    // Scrolls the view until the box is out of sight.
    std::function<void(CanvasPopupsOnX11 &, Node *, QComboBox *)> hide;
};

TEST_F(CanvasPopupsOnX11, AListOpenedForABoxOutOfSightOpensInsideTheViewBesideItsBox)
{
    ASSERT_TRUE(user.ok()) << "no X server with XTest";
    // Scrolls the view by `by` view pixels, across or down.
    const auto scroll_by = [](CanvasPopupsOnX11 &test, Qt::Orientation along, int by) {
        QScrollBar *bar =
            along == Qt::Horizontal ? test.view()->horizontalScrollBar() : test.view()->verticalScrollBar();
        bar->setValue(bar->value() + by);
        QTest::qWait(300);
    };
    const auto above = [scroll_by](CanvasPopupsOnX11 &test, Node *node, QComboBox *combo) {
        scroll_by(test, Qt::Vertical, test.on_view(node, combo, QPoint(0, combo->height())).y() + 150);
    };
    const auto below = [scroll_by](CanvasPopupsOnX11 &test, Node *node, QComboBox *combo) {
        const int box_top = test.on_view(node, combo, QPoint(0, 0)).y();
        scroll_by(test, Qt::Vertical, box_top - test.view()->viewport()->height() - 150);
    };
    const auto left = [scroll_by](CanvasPopupsOnX11 &test, Node *node, QComboBox *combo) {
        scroll_by(test, Qt::Horizontal, test.on_view(node, combo, QPoint(combo->width(), 0)).x() + 150);
    };
    const std::vector<OutOfSightCase> cases{
        {"F4, the box above the view", {"F4"}, above},
        {"F4, the box below the view", {"F4"}, below},
        {"F4, the box left of the view", {"F4"}, left},
        {"Alt+Down, the box above the view", {"Alt_L", "Down"}, above},
    };
    for (const OutOfSightCase &one : cases) {
        SCOPED_TRACE(one.name);
        Node *root = new_model(*this, "Coordinates", false);
        proxy(root)->setPos(600, 1600);
        // The canvas reaches far below and right of it.
        Node *child = window(root)->add_child();
        proxy(child)->setPos(3000, 3000);
        QTest::qWait(300);
        scroll_box_to(*this, root, "type_combo", view()->viewport()->height() / 2);
        QComboBox *combo = box_of(*this, root, "type_combo");
        // The user clicks into the X field, then goes back to the box with Shift+Tab.
        const QWidget *field = window(root)->named_widget(QStringLiteral("XCoord_spinbox"));
        ASSERT_NE(field, nullptr);
        const QPoint field_at = on_server(on_view(root, field, field->rect().center()));
        user.click(field_at.x(), field_at.y());
        EXPECT_TRUE(QTest::qWaitFor([field] { return field->hasFocus(); }, 5000))
            << "the click gave the field the focus";
        for (int press = 0; press < 10 && !combo->hasFocus(); ++press) {
            user.chord({"Shift_L", "Tab"});
            QTest::qWait(50);
        }
        ASSERT_TRUE(combo->hasFocus());
        ASSERT_EQ(shown_popup(), nullptr);
        one.hide(*this, root, combo);
        const QRect box = QRect(on_view(root, combo, QPoint(0, 0)), combo->size());
        ASSERT_FALSE(box.intersects(view()->viewport()->rect())) << "the box is out of sight";
        ASSERT_TRUE(combo->hasFocus());

        user.chord(one.keys);
        EXPECT_TRUE(QTest::qWaitFor([this] { return shown_popup() != nullptr; }, 5000));
        QTest::qWait(100);
        QWidget *popup = shown_popup();
        ASSERT_NE(popup, nullptr);
        expect_list_beside_its_box("opened", root, combo, popup);
        expect_view_as_repainted(one.name + " opened", popup);
        user.key("Escape");
        EXPECT_TRUE(QTest::qWaitFor([this] { return shown_popup() == nullptr; }, 5000));
        expect_view_as_repainted(one.name + " closed");
    }
}

} // namespace
