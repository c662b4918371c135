/*
 * Checks how windows embedded in a graphics scene are moved, joined by lines and painted. Proxies
 * are first dragged with synthetic mouse presses through a real view, so clamping is seen only
 * between press and release. The line tests place two proxies, call update_position() and compare
 * the resulting path, or the pixels it paints, with values worked out by hand or with a reference
 * picture. The pile tests count paint events per window and read back colours. In the helpers that
 * build items the scene owns the proxies and each proxy owns its window, so the raw pointers stay
 * valid only while the scene lives.
 */
#include "Common.h"
#include "gui/canvas/CGraphicsProxyWidget.h"
#include "gui/canvas/DockLine.h"

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScrollBar>
#include <QPen>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Stands in for a module window: it takes the mouse presses made on it, so the proxy
// becomes the scene's mouse grabber and sees the release.
class PressableWindow : public QWidget
{
protected:
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
};

class ProxyTest : public ::testing::Test
{
protected:
    // The scene is larger than the 800 x 800 view, so on_proxy() can scroll the item to a place
    // where a click reaches it. The window has no parent, because setWidget() embeds top-level
    // widgets; the proxy then owns it and the scene owns the proxy.
    void SetUp() override
    {
        scene.setSceneRect(-500, -500, 2000, 2000);
        view.setScene(&scene);
        view.resize(800, 800);
        auto *window = new PressableWindow;
        window->setFixedSize(250, 100);
        proxy = new CGraphicsProxyWidget;
        proxy->setWidget(window);
        scene.addItem(proxy);
        view.show();
        QApplication::setActiveWindow(&view);
    }

    // Scrolls the proxy into view and returns the viewport position of its local point (10, 10),
    // which lies inside the 250 x 100 window. It is worked out anew on each call, so a release
    // still lands on the item after the test has moved it.
    QPoint on_proxy() const
    {
        view.centerOn(proxy);
        return view.mapFromScene(proxy->mapToScene(QPointF(10, 10)));
    }
    void press(Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mousePress(view.viewport(), button, {}, on_proxy());
    }
    void release(Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseRelease(view.viewport(), button, {}, on_proxy());
    }

    // Declared before the view, so that the view is destroyed first and does not outlive the scene
    // it shows.
    QGraphicsScene scene;
    // Mutable because centerOn() scrolls the view, while on_proxy() is const.
    mutable QGraphicsView view;
    CGraphicsProxyWidget *proxy = nullptr;
};

} // namespace

TEST_F(ProxyTest, CodeMovesAreTakenAsGivenWhileIdle)
{
    EXPECT_FALSE(proxy->dragging);
    proxy->setPos(-30, 40);
    EXPECT_EQ(proxy->pos(), QPointF(-30, 40));
    // The embedded window's own position has to follow the item's, also into negative coordinates.
    EXPECT_EQ(proxy->widget()->pos(), QPoint(-30, 40));
}

TEST_F(ProxyTest, ClampsEachAxisWhileAButtonIsHeld)
{
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        SCOPED_TRACE(button);
        // The previous round ends at (-30, 40), so each button starts again from a place where no
        // clamping applies.
        proxy->setPos(100, 100);
        press(button);
        ASSERT_TRUE(proxy->dragging);
        // Only the offending axis changes: x goes from -30 to 0 while y stays 40. The next move
        // does the reverse, with y going from -7 to 0 and x staying 20.
        proxy->setPos(-30, 40);
        EXPECT_EQ(proxy->pos(), QPointF(0, 40));
        proxy->setPos(20, -7);
        EXPECT_EQ(proxy->pos(), QPointF(20, 0));
        proxy->setPos(-12.5, -1);
        EXPECT_EQ(proxy->pos(), QPointF(0, 0));
        // Zero is itself allowed and fractions are kept, so this position passes unchanged. The
        // window sits on whole pixels, which is why 55.5 is rounded to 56 for the comparison
        // below.
        proxy->setPos(0, 55.5);
        EXPECT_EQ(proxy->pos(), QPointF(0, 55.5));
        // The embedded window follows the clamped position.
        EXPECT_EQ(proxy->widget()->pos(), QPointF(0, 55.5).toPoint());
        release(button);
        EXPECT_FALSE(proxy->dragging);
        // The same move that was clamped to (0, 40) during the press is taken as given once the
        // button is up.
        proxy->setPos(-30, 40);
        EXPECT_EQ(proxy->pos(), QPointF(-30, 40));
    }
}

TEST_F(ProxyTest, ReleasePutsANegativeItemBackOnTheAxes)
{
    // Reached while idle, so the negative position stands until the release clamps it, here from
    // (-20, -5) to (0, 0).
    proxy->setPos(-20, -5);
    press();
    EXPECT_EQ(proxy->pos(), QPointF(-20, -5)); // a press does not move it
    release();
    EXPECT_EQ(proxy->pos(), QPointF(0, 0));
    EXPECT_FALSE(proxy->dragging);
}

// Opacity, visibility and stacking order are also changed during a press, to show that only the
// position is treated specially then.
TEST_F(ProxyTest, OtherChangesWhilePressedBehaveAsWhenIdle)
{
    press();
    proxy->setOpacity(0.5);
    EXPECT_DOUBLE_EQ(proxy->opacity(), 0.5);
    proxy->setVisible(false);
    EXPECT_FALSE(proxy->isVisible());
    proxy->setVisible(true);
    proxy->setZValue(3);
    EXPECT_EQ(proxy->zValue(), 3);
    release();
}

namespace {

// Where a window goes on the canvas, by its top left corner, and the fixed size it gets.
struct Box {
    QPointF pos;
    QSize size;
};

// Two windows and the curve expected between them. The four points stay empty where a test
// compares pictures instead of coordinates.
struct LineCase {
    const char *name;
    Box parent;
    Box child;
    QPointF start, c1, c2, end;
};

// Puts a plain window of fixed size on the scene and returns its proxy. The scene owns the proxy
// and the proxy owns the window, so the caller must not delete either while both are in place.
CGraphicsProxyWidget *place(QGraphicsScene &scene, const Box &box)
{
    auto *window = new QWidget;
    window->setFixedSize(box.size);
    auto *proxy = new CGraphicsProxyWidget;
    proxy->setWidget(window);
    scene.addItem(proxy);
    proxy->setPos(box.pos);
    return proxy;
}

// One cubic curve is stored in a painter path as four elements: a move to the start, then the two
// control points and the end. The count is asserted first because the indexes below would be out
// of range in an empty path.
void expect_path(const QPainterPath &path, QPointF start, QPointF c1, QPointF c2, QPointF end)
{
    ASSERT_EQ(path.elementCount(), 4);
    EXPECT_TRUE(path.elementAt(0).isMoveTo());
    EXPECT_TRUE(path.elementAt(1).isCurveTo());
    EXPECT_EQ(QPointF(path.elementAt(0)), start);
    EXPECT_EQ(QPointF(path.elementAt(1)), c1);
    EXPECT_EQ(QPointF(path.elementAt(2)), c2);
    EXPECT_EQ(QPointF(path.elementAt(3)), end);
}

} // namespace

TEST(DockLine, RunsFromTheParentsBottomCentreToTheChildsTopCentre)
{
    // The control points lie 50 below the start and 50 above the end, whatever the distance. In
    // "above", the start is (100 + 125, 300 + 99) = (225, 399), the end is (525, 0) and dx is 300,
    // which gives (225 + 75, 449) and (225 + 225, -50).
    const std::vector<LineCase> cases = {
        // Centred: everything on the vertical x = 225; bottom row is top + height - 1.
        {"centred", {{100, 50}, {250, 100}}, {{100, 300}, {250, 80}},
         {225, 149}, {225, 199}, {225, 250}, {225, 300}},
        // To the right: control points at a quarter and three quarters of dx = 400.
        {"right", {{100, 50}, {250, 100}}, {{500, 300}, {250, 80}},
         {225, 149}, {325, 199}, {525, 250}, {625, 300}},
        // Above: still leaves downward and arrives downward, an S between the windows.
        {"above", {{100, 300}, {250, 100}}, {{400, 0}, {250, 80}},
         {225, 399}, {300, 449}, {450, -50}, {525, 0}},
        // Odd width: the centre lies on a half unit.
        {"odd width", {{0, 0}, {251, 100}}, {{0, 200}, {251, 60}},
         {125.5, 99}, {125.5, 149}, {125.5, 150}, {125.5, 200}},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.name);
        QGraphicsScene scene;
        auto *parent = place(scene, c.parent);
        auto *child = place(scene, c.child);
        auto *line = new DockLine(parent, child);
        scene.addItem(line);
        // Neither building the line nor adding it to the scene computes a path; update_position()
        // does.
        EXPECT_TRUE(line->path().isEmpty());
        line->update_position();
        expect_path(line->path(), c.start, c.c1, c.c2, c.end);
    }
}

// The line as the canvas draws it looks like its path stroked with its pen, whether it runs
// upright, level or bent, and also where only part of it is repainted.
TEST(DockLine, PaintsLikeItsPathStrokedWithItsPen)
{
    const std::vector<LineCase> cases = {
        {"upright", {{100, 50}, {250, 100}}, {{100, 300}, {250, 80}}, {}, {}, {}, {}},
        {"to the right", {{100, 50}, {250, 100}}, {{900, 200}, {250, 80}}, {}, {}, {}, {}},
        {"to the left and above", {{700, 300}, {250, 100}}, {{0, 0}, {250, 80}}, {}, {}, {}, {}},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.name);
        QGraphicsScene scene(0, 0, 1200, 600);
        auto *parent = place(scene, c.parent);
        auto *child = place(scene, c.child);
        // Hidden windows keep their geometry, so the line still runs between them, but they no
        // longer paint over it and the picture holds the line alone.
        parent->hide();
        child->hide();
        auto *line = new DockLine(parent, child);
        scene.addItem(line);
        line->update_position();

        QImage drawn(1200, 600, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::black);
        {
            // The inner block ends the painter before the image's pixels are read.
            QPainter painter(&drawn);
            painter.setRenderHint(QPainter::Antialiasing);
            // Two halves, as two repaints of parts of the canvas would draw them.
            scene.render(&painter, QRectF(0, 0, 600, 600), QRectF(0, 0, 600, 600));
            // Source and target rectangles are equal, so nothing is scaled. Both slanting lines
            // cross the seam at x = 600, where a wrongly clipped half would show.
            scene.render(&painter, QRectF(600, 0, 600, 600), QRectF(600, 0, 600, 600));
        }
        QImage stroked(drawn.size(), drawn.format());
        stroked.fill(Qt::black);
        {
            QPainter painter(&stroked);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.strokePath(line->path(), line->pen());
        }
        int lit = 0, apart = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                // Counts the bright pixels of the reference, and the pixels whose grey level
                // differs by more than 96 of 255. Small differences in edge smoothing stay below
                // that.
                const int a = qGray(drawn.pixel(x, y)), b = qGray(stroked.pixel(x, y));
                lit += b > 128 ? 1 : 0;
                apart += std::abs(a - b) > 96 ? 1 : 0;
            }
        }
        // Without this floor two black pictures would pass. The upright line is about 151 long and
        // 2 wide, some 302 lit pixels, which allows 302 / 50 = 6 pixels to differ.
        EXPECT_GT(lit, 200);
        EXPECT_LE(apart, lit / 50) << lit;
    }
}

// A view that paints only thin strips (what it uncovers when its pixels are scrolled) draws
// the line there as a whole repaint does, wherever the view is scrolled to.
TEST(DockLine, PaintsInStripsWhatAWholeRepaintPaintsThere)
{
    // Larger than the 1200 x 700 view, so both scroll positions below can be reached. As the scene
    // starts at (0, 0), a scroll bar's value is the scene coordinate at the view's edge.
    QGraphicsScene scene(0, 0, 2000, 1000);
    auto *parent = place(scene, {{100, 50}, {250, 100}});
    auto *child = place(scene, {{1500, 600}, {250, 80}});
    parent->hide();
    child->hide();
    auto *line = new DockLine(parent, child);
    scene.addItem(line);
    line->update_position();
    QGraphicsView view(&scene);
    view.setRenderHint(QPainter::Antialiasing);
    view.setBackgroundBrush(Qt::black);
    view.setFrameShape(QFrame::NoFrame);
    view.resize(1200, 700);
    view.show();
    QWidget *viewport = view.viewport();
    for (const QPoint scrolled : {QPoint(0, 0), QPoint(300, 150)}) {
        SCOPED_TRACE(testing::Message() << "scrolled to " << scrolled.x() << ", " << scrolled.y());
        view.horizontalScrollBar()->setValue(scrolled.x());
        view.verticalScrollBar()->setValue(scrolled.y());
        QImage whole(viewport->size(), QImage::Format_RGB32);
        viewport->render(&whole);
        // A column across the line's steep part and a row across its level part.
        const QRegion strips = QRegion(0, 250 - scrolled.y(), viewport->width(), 3) +
                               QRegion(850 - scrolled.x(), 0, 4, viewport->height());
        QImage in_strips(viewport->size(), QImage::Format_RGB32);
        in_strips.fill(Qt::black);
        // render() puts the top left corner of the region's bounding rectangle at the given
        // offset. Passing that same corner keeps each pixel at its viewport position, so both
        // images can be read with the same x and y.
        viewport->render(&in_strips, strips.boundingRect().topLeft(), strips);
        int lit = 0, apart = 0;
        // The rectangles of a region do not overlap, so the pixels where row and column cross are
        // counted once. bottom() and right() are the last row and column inside, hence the <= in
        // the loops.
        for (const QRect &rect : strips) {
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                for (int x = rect.left(); x <= rect.right(); ++x) {
                    lit += qGray(whole.pixel(x, y)) > 128 ? 1 : 0;
                    apart += whole.pixel(x, y) != in_strips.pixel(x, y) ? 1 : 0;
                }
            }
        }
        // Shows that the line really crosses the strips; otherwise equal black pixels would prove
        // nothing. The match is then exact, because both images come from the same viewport.
        EXPECT_GE(lit, 4);
        EXPECT_EQ(apart, 0);
    }
}

TEST(DockLine, DrawsWithItsOwnPenAndNoFill)
{
    // Null ends are enough here, since the test reads only what construction sets and never asks
    // for a path.
    DockLine line(nullptr, nullptr);
    EXPECT_EQ(line.pen().color(), QColor(240, 237, 237));
    EXPECT_EQ(line.pen().widthF(), 2.0);
    EXPECT_EQ(line.pen().style(), Qt::SolidLine);
    EXPECT_EQ(line.pen().capStyle(), Qt::RoundCap);
    EXPECT_EQ(line.pen().joinStyle(), Qt::RoundJoin);
    EXPECT_EQ(line.brush().style(), Qt::NoBrush);
    EXPECT_EQ(line.zValue(), 0);
    EXPECT_EQ(line.parentItem(), nullptr);
}

TEST(DockLine, FollowsAGrownParentOnlyWhenUpdated)
{
    QGraphicsScene scene;
    auto *parent = place(scene, {{0, 0}, {250, 100}});
    auto *child = place(scene, {{0, 400}, {250, 80}});
    // Lives on the stack and is not added to the scene, so the scene does not try to delete it.
    DockLine line(parent, child);
    line.update_position();
    parent->widget()->setFixedSize(250, 180);
    // Still the old bottom row, 0 + 100 - 1 = 99, although the window is now 180 high. The next
    // update moves it to 0 + 180 - 1 = 179.
    EXPECT_EQ(QPointF(line.path().elementAt(0)), QPointF(125, 99));
    line.update_position();
    EXPECT_EQ(QPointF(line.path().elementAt(0)), QPointF(125, 179));
}

namespace {

// A parent window at (0, 0) and a child at (300, 400), joined by a line on the scene.
struct JoinedPair {
    CGraphicsProxyWidget *parent;
    CGraphicsProxyWidget *child;
    DockLine *line;
};

// Returns the pair with its path already computed. The line ends at (300 + 125, 400) = (425, 400),
// the top centre of the child. The scene owns what the three pointers refer to.
JoinedPair join_pair(QGraphicsScene &scene)
{
    JoinedPair pair{place(scene, {{0, 0}, {250, 100}}), place(scene, {{300, 400}, {250, 80}}), nullptr};
    pair.line = new DockLine(pair.parent, pair.child);
    scene.addItem(pair.line);
    pair.line->update_position();
    return pair;
}

} // namespace

// Redrawing the lines of windows that did not move repaints nothing; a moved end does.
TEST(DockLine, OnlyAMovedLineIsRepainted)
{
    QGraphicsScene scene;
    auto [parent, child, line] = join_pair(scene);
    QSignalSpy changed(&scene, &QGraphicsScene::changed);
    // The scene emits changed() from the event loop and not at once, so a few rounds are processed
    // before counting. Clearing the spy makes each call report only what happened since the one
    // before.
    auto settle = [&changed] {
        for (int round = 0; round < 3; ++round)
            QCoreApplication::processEvents();
        const int count = static_cast<int>(changed.count());
        changed.clear();
        return count;
    };
    // Drains the signals caused by building the scene, which would otherwise be counted against
    // the first update.
    settle();

    line->update_position();
    EXPECT_EQ(settle(), 0);

    child->setPos(320, 400);
    // Moving the child repaints the child itself. That is taken out of the count here, so what
    // follows comes from the line alone.
    settle();
    line->update_position();
    EXPECT_GT(settle(), 0);
    EXPECT_EQ(QPointF(line->path().elementAt(3)), QPointF(445, 400));
}

TEST(DockLine, AGoneEndLeavesThePathAsItWas)
{
    QGraphicsScene scene;
    auto [parent, child, line] = join_pair(scene);
    const QPainterPath before = line->path();

    // A proxy that holds no window any more.
    Common::set_debug(0);
    // setWidget(nullptr) lets go of the window without deleting it, so the test takes ownership to
    // free it at the end.
    std::unique_ptr<QWidget> taken(child->widget());
    child->setWidget(nullptr);
    testing::internal::CaptureStdout();
    line->update_position();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(line->path(), before);

    // A deleted window takes its proxy with it.
    Common::set_debug(1);
    auto *source_window = parent->widget();
    // Set to a live proxy first, so that the null found below can only come from the deletion.
    line->source_proxy = parent;
    // From here on `parent` dangles; only the guarded source_proxy may be looked at.
    delete source_window;
    EXPECT_TRUE(line->source_proxy.isNull());
    testing::internal::CaptureStdout();
    line->update_position();
    const std::string printed = testing::internal::GetCapturedStdout();
    // Switched off again before the checks, so that later tests run without debug output.
    Common::set_debug(0);
    EXPECT_EQ(line->path(), before);
    // Searching backwards from index 0 can match only at the very start, so this is a test for a
    // prefix.
    EXPECT_EQ(printed.rfind("Error update_position: ", 0), 0u) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
}

namespace {

// A window of one colour that counts how often it is painted.
class ColourWindow : public QWidget
{
public:
    // An opaque window is filled with its palette colour by Qt before it paints. The other kind
    // gets no background at all, so what lies below it shows through wherever paintEvent() draws
    // nothing.
    ColourWindow(QColor colour, bool opaque)
    {
        setFixedSize(250, 100);
        QPalette palette;
        palette.setColor(QPalette::Window, colour);
        setPalette(palette);
        setAutoFillBackground(opaque);
        setAttribute(Qt::WA_NoSystemBackground, !opaque);
        colour_ = colour;
    }
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        // Only a 20 x 20 corner is painted, so the point (5, 5) shows this window and (100, 50)
        // the one beneath.
        if (!autoFillBackground()) {
            QPainter painter(this);
            painter.fillRect(QRect(0, 0, 20, 20), colour_);
        }
    }

private:
    QColor colour_;
};

// One window of a pile. With equal z the window added later lies on top; a higher z wins over that
// order.
struct PileWindow {
    QPointF pos;
    QColor colour;
    bool opaque;
    qreal z = 0;
};

} // namespace

// Windows piled on the canvas: what shows is what a painter stacking them bottom to top
// would show, and a window that opaque windows above it cover wholly is not painted at all.
TEST(CanvasPile, PaintsOnlyWhatShows)
{
    struct Case {
        const char *name;
        std::vector<PileWindow> pile; // bottom first
        // One entry per window, in the order of `pile`, telling whether a repaint should reach it.
        std::vector<bool> painted;
        // Canvas points and the colour each shows.
        std::vector<std::pair<QPoint, QColor>> shows;
    };
    const QColor red(Qt::red), green(Qt::green), blue(Qt::blue);
    // Each window is 250 x 100. In "covered by two", green spans rows -50 to 49 and blue 50 to
    // 149, which together hide red's rows 0 to 99. In the last case red spans 1 to 100 and green 0
    // to 99, so red's row 100 is left and it must be painted.
    const std::vector<Case> cases = {
        {"siblings five apart",
         {{{0, 0}, red, true}, {{5, 0}, green, true}, {{10, 0}, blue, true}},
         {true, true, true},
         {{{2, 50}, red}, {{7, 50}, green}, {{12, 50}, blue}, {{200, 50}, blue}}},
        {"a window under another of its size",
         {{{0, 0}, red, true}, {{0, 0}, green, true}},
         {false, true},
         {{{2, 50}, green}, {{249, 99}, green}}},
        {"covered by two windows together",
         {{{0, 0}, red, true}, {{0, -50}, green, true}, {{0, 50}, blue, true}},
         {false, true, true},
         {{{150, 20}, green}, {{120, 80}, blue}}},
        {"under a window that does not paint all of it",
         {{{0, 0}, red, true}, {{0, 0}, green, false}},
         {true, true},
         {{{5, 5}, green}, {{100, 50}, red}}},
        {"a raised window over one that came later",
         {{{0, 0}, red, true, 1}, {{0, 0}, green, true}, {{0, 0}, blue, true}},
         {true, false, false},
         {{{2, 50}, red}, {{200, 50}, red}}},
        {"a window one unit below the one above",
         {{{0, 1}, red, true}, {{0, 0}, green, true}},
         {true, true},
         {{{100, 100}, red}, {{100, 99}, green}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QGraphicsScene scene(-200, -200, 800, 600);
        QGraphicsView view(&scene);
        // The scene is smaller than the view, so it would be centred by default; this pins it to
        // the top left corner.
        view.setAlignment(Qt::AlignTop | Qt::AlignLeft);
        view.resize(900, 700);
        std::vector<ColourWindow *> windows;
        for (const PileWindow &w : c.pile) {
            auto *window = new ColourWindow(w.colour, w.opaque);
            auto *proxy = new CGraphicsProxyWidget;
            proxy->setWidget(window);
            scene.addItem(proxy);
            proxy->setPos(w.pos);
            proxy->setZValue(w.z);
            windows.push_back(window);
        }
        view.show();
        QCoreApplication::processEvents();
        // Showing the view may already have painted the windows. The counters start from zero, so
        // they tell only what the grab below paints.
        for (ColourWindow *window : windows)
            window->paints = 0;

        const QImage image = view.viewport()->grab().toImage();

        for (std::size_t i = 0; i < windows.size(); ++i) {
            SCOPED_TRACE(i);
            // Only whether a window was painted matters, not how many times.
            EXPECT_EQ(windows[i]->paints > 0, c.painted[i]);
        }
        for (const auto &[point, colour] : c.shows) {
            SCOPED_TRACE(point.x());
            SCOPED_TRACE(point.y());
            EXPECT_EQ(image.pixelColor(view.mapFromScene(point)), colour);
        }
    }
}
