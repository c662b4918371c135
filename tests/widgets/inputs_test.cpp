/*
 * Sends wheel and key events to the input widgets and checks that a wheel turn scrolls the view
 * around an input and leaves its value, while keys still change it. A table pairs an input's maker
 * with a reader for its value, so one test body serves the whole table; another test repeats the
 * wheel check on a spin box embedded in a graphics scene. The remaining tests cover default
 * ranges, class names and the popups of the combo boxes. The wheel helpers deliver through the
 * top-level window's handle, so the window has to be shown before they run.
 */
#include "gui/canvas/CGraphicsProxyWidget.h"
#include "gui/widgets/CQComboBox.h"
#include "gui/widgets/CQDoubleSpinBox.h"
#include "gui/widgets/CQSpinBox.h"
#include "gui/widgets/CustomComboBox.h"
#include "gui/widgets/NonScrollableSlider.h"
#include "TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QSpontaneKeyEvent>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <functional>
#include <gtest/gtest.h>

namespace {

// One notch of a real wheel downwards over `at` (in `widget`'s coordinates): the event
// reaches the window as the window system would send it, and Qt delivers it to the widget
// under the pointer and, while ignored, to its parents in turn.
void turn_wheel_at(QWidget *widget, QPoint at)
{
    QWidget *window = widget->window();
    const QPointF local = widget->mapTo(window, at);
    // An angle delta of -120 is one standard notch towards the user, which moves a vertical scroll
    // bar to a larger value. The pixel delta stays empty, as with a plain wheel.
    QWheelEvent wheel(local, window->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // Marks the event as sent by the window system. This has to happen before delivery, because
    // handlers can read the flag through spontaneous().
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(window->windowHandle(), &wheel);
}

void turn_wheel_over(QWidget *input) { turn_wheel_at(input, input->rect().center()); }

// The callbacks hide the concrete class, so a test can treat an input as a plain QWidget. `value`
// uses a static cast and may only be given a widget made by the same row.
struct InputCase {
    const char *name;
    // The widget comes without a parent, so the caller must give it an owner.
    std::function<QWidget *()> make; // made with a value set
    std::function<QVariant(QWidget *)> value;
};

// The start values leave room below, so that a reaction to a downward notch would show: 5 in a
// range from 0, 2.5, or index 1 of three items. An input already at its minimum could not fall and
// would hide the reaction.
std::vector<InputCase> input_cases()
{
    // Returns its argument so that a maker is one expression. The makers capture it by copy
    // because they are called after this function has returned.
    auto fill = [](QComboBox *box) {
        box->addItems({QStringLiteral("left click"), QStringLiteral("right click"),
                       QStringLiteral("double click")});
        box->setCurrentIndex(1);
        return box;
    };
    // Reads through the stock base class, so one reader serves both combo box classes.
    auto index = [](QWidget *w) { return QVariant(static_cast<QComboBox *>(w)->currentIndex()); };
    return {
        {"CQSpinBox",
         [] {
             auto *box = new CQSpinBox;
             box->setValue(5);
             return box;
         },
         [](QWidget *w) { return QVariant(static_cast<QSpinBox *>(w)->value()); }},
        {"CQDoubleSpinBox",
         [] {
             auto *box = new CQDoubleSpinBox;
             box->setValue(2.5);
             return box;
         },
         [](QWidget *w) { return QVariant(static_cast<QDoubleSpinBox *>(w)->value()); }},
        {"CQComboBox", [fill] { return fill(new CQComboBox); }, index},
        {"CustomComboBox", [fill] { return fill(new CustomComboBox); }, index},
        {"NonScrollableSlider",
         [] {
             auto *slider = new NonScrollableSlider(Qt::Horizontal);
             slider->setRange(0, 10);
             slider->setValue(5);
             return slider;
         },
         [](QWidget *w) { return QVariant(static_cast<QSlider *>(w)->value()); }},
    };
}

} // namespace

TEST(WheelIgnoringInputs, WheelScrollsTheViewAroundAndLeavesTheValue)
{
    for (const InputCase &c : input_cases()) {
        SCOPED_TRACE(c.name);
        // An input that ignored the wheel only while unfocused would pass the first round and fail
        // the second.
        for (bool focused : {false, true}) {
            SCOPED_TRACE(focused ? "with focus" : "without focus");
            QScrollArea area;
            auto *content = new QWidget;
            auto *column = new QVBoxLayout(content);
            QWidget *input = c.make();
            column->addWidget(input);
            // The stretch keeps the input at the top. Without it the input could sit near the
            // middle of the 3000 pixel tall content, outside the 200 pixel tall area.
            column->addStretch();
            content->setMinimumHeight(3000);
            // The area takes ownership of the content and, with it, of the input. The layout is
            // filled first because the area sizes its widget when it is set.
            area.setWidget(content);
            area.resize(300, 200);
            area.show();
            // setFocus gives real keyboard focus only inside the active window.
            QApplication::setActiveWindow(&area);
            if (focused)
                input->setFocus();
            const QVariant before = c.value(input);

            turn_wheel_over(input);

            EXPECT_EQ(c.value(input), before);
            // An unchanged value alone would also result from an event that got lost; the moved
            // scroll bar shows that it arrived.
            EXPECT_GT(area.verticalScrollBar()->value(), 0);
        }
    }
}

TEST(WheelIgnoringInputs, WheelOverAnInputOnTheCanvasScrollsTheCanvas)
{
    // The scene is far taller than the 300 pixel view, which gives the scroll bar a range to move
    // in.
    QGraphicsScene scene(0, 0, 2000, 4000);
    QGraphicsView view(&scene);
    view.resize(400, 300);
    auto *window = new QWidget;
    auto *column = new QVBoxLayout(window);
    auto *spin = new CQSpinBox;
    spin->setValue(5);
    column->addWidget(spin);
    auto *proxy = new CGraphicsProxyWidget;
    // A proxy accepts only a widget without a parent and then owns it; the scene in turn owns the
    // proxy once it is added.
    proxy->setWidget(window);
    scene.addItem(proxy);
    proxy->setPos(10, 10);
    view.show();
    QApplication::setActiveWindow(&view);
    // Brings the scene's top left corner into view without margins, so the scroll bar starts at 0
    // and any later rise comes from the wheel.
    view.ensureVisible(0, 0, 1, 1, 0, 0);
    ASSERT_EQ(view.verticalScrollBar()->value(), 0);

    QCoreApplication::processEvents(); // lay the window out
    const QRectF spin_rect = proxy->subWidgetRect(spin);
    ASSERT_FALSE(spin_rect.isEmpty());
    // Goes from proxy to scene to viewport coordinates. With the proxy at (10, 10), a centre at
    // (50, 20) in the proxy is (60, 30) in the scene, and the same in the unscrolled viewport.
    const QPoint at = view.mapFromScene(proxy->mapToScene(spin_rect.center()));
    // The embedded spin box has no native window of its own, so the event is aimed at the viewport
    // and reaches it through the scene.
    turn_wheel_at(view.viewport(), at);

    EXPECT_EQ(spin->value(), 5);
    EXPECT_GT(view.verticalScrollBar()->value(), 0);
}

TEST(WheelIgnoringInputs, KeysStillChangeTheValue)
{
    CQSpinBox spin;
    spin.setValue(5);
    QTest::keyClick(&spin, Qt::Key_Up);
    EXPECT_EQ(spin.value(), 6);
    // With everything selected the typed digits replace the 6; otherwise they would be added to
    // it.
    spin.selectAll();
    QTest::keyClicks(&spin, QStringLiteral("42"));
    EXPECT_EQ(spin.value(), 42);

    CQDoubleSpinBox decimal;
    // A fresh box stands at 0 and steps by 1.0.
    QTest::keyClick(&decimal, Qt::Key_Up);
    EXPECT_DOUBLE_EQ(decimal.value(), 1.0);

    CQComboBox combo;
    combo.addItems({QStringLiteral("a"), QStringLiteral("b")});
    // Adding items to an empty combo box selects the first, so Down moves from index 0 to 1.
    QTest::keyClick(&combo, Qt::Key_Down);
    EXPECT_EQ(combo.currentIndex(), 1);

    NonScrollableSlider slider(Qt::Horizontal);
    slider.setRange(0, 10);
    QTest::keyClick(&slider, Qt::Key_Right);
    EXPECT_EQ(slider.value(), 1);
    EXPECT_EQ(slider.orientation(), Qt::Horizontal);
}

TEST(WheelIgnoringInputs, StockDefaultsAndOwnClassNames)
{
    CQSpinBox spin;
    EXPECT_EQ(spin.maximum(), 99);
    CQDoubleSpinBox decimal;
    EXPECT_EQ(decimal.decimals(), 2);
    EXPECT_DOUBLE_EQ(decimal.maximum(), 99.99);
    NonScrollableSlider slider(Qt::Horizontal);
    // Without a meta object of its own the class would report the name of its base, and the cast
    // below could not tell it apart.
    EXPECT_STREQ(slider.metaObject()->className(), "NonScrollableSlider");
    EXPECT_NE(qobject_cast<NonScrollableSlider *>(static_cast<QWidget *>(&slider)), nullptr);
}

TEST(CustomComboBox, PopupIsTwoHundredTallAndAsWideAsTheWidestItem)
{
    // Two rows need less than 200 pixels and sixty need more, so the fixed height is tried from
    // both sides.
    for (int count : {2, 60}) {
        SCOPED_TRACE(count);
        QWidget holder;
        auto *box = new CustomComboBox(&holder);
        for (int i = 0; i < count; ++i)
            box->addItem(QStringLiteral("media_volume_up_%1_with_a_rather_long_name").arg(i));
        // Far narrower than the item names, so a popup that merely copied the width of the box
        // would fail below.
        box->setFixedWidth(60);
        holder.show();
        box->showPopup();
        QWidget *popup = box->view()->window();
        EXPECT_TRUE(popup->isVisible());
        EXPECT_EQ(popup->height(), 200);
        const int widest = box->view()->sizeHintForColumn(0);
        EXPECT_GT(widest, 60);
        EXPECT_GE(box->view()->minimumWidth(), widest);
        EXPECT_GE(popup->width(), widest);
        box->hidePopup();
    }
}

// The combo boxes of the module windows under the program's style sheet: a box makes its
// popup list only once it is opened, keeps the size a stock combo box gets, and its popup
// then lists the items and sets the choice.
TEST(WheelIgnoringInputs, ComboBoxesMakeTheirPopupListWhenOpened)
{
    QFile style(test_support::source_dir() + "/resources/style/stylesheet.qss");
    ASSERT_TRUE(style.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
    const std::vector<std::pair<const char *, std::function<QComboBox *()>>> kinds = {
        {"CQComboBox", [] { return new CQComboBox; }},
        {"CustomComboBox", [] { return new CustomComboBox; }},
    };
    for (const auto &[name, make] : kinds) {
        SCOPED_TRACE(name);
        auto fill = [](QComboBox *box) {
            box->addItems({QStringLiteral("left click"), QStringLiteral("right click"),
                           QStringLiteral("double click")});
            box->setCurrentIndex(1);
            return box;
        };
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        QComboBox *stock = fill(new QComboBox);
        QComboBox *ours = fill(make());
        for (QComboBox *box : {stock, ours}) {
            auto *row = new QWidget;
            auto *row_layout = new QHBoxLayout(row);
            row_layout->addWidget(box);
            column->addWidget(row);
            // Measured before the first showing, as a module window fits its height.
            (void)box->sizeHint();
        }
        window.show();
        QCoreApplication::processEvents();

        // The stock box is the reference: it already has a list here. Both are searched with
        // findChild because view() would create a missing list.
        EXPECT_NE(stock->findChild<QAbstractItemView *>(), nullptr);
        EXPECT_EQ(ours->findChild<QAbstractItemView *>(), nullptr);
        EXPECT_EQ(ours->sizeHint(), stock->sizeHint());
        EXPECT_EQ(ours->minimumSizeHint(), stock->minimumSizeHint());
        EXPECT_EQ(ours->size(), stock->size());

        ours->showPopup();
        QAbstractItemView *list = ours->view();
        EXPECT_TRUE(list->window()->isVisible());
        EXPECT_EQ(list->model()->rowCount(), 3);
        // The popup opens on the current index 1, Down moves to 2, and Return takes that choice
        // and closes the popup.
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        EXPECT_EQ(ours->currentIndex(), 2);
        EXPECT_FALSE(list->window()->isVisible());
    }
    // The style sheet belongs to the application and would otherwise carry over into later tests
    // of the same process.
    qApp->setStyleSheet(QString());
}
