// The Coordinates rows, their Options box and the picker behind "Detect Coordinates"; the
// Keyboard Options box and its key lists.

#include "ModuleOptionsFixture.h"

#include "gui/pictures/MouseCoords.h"
#include "gui/pictures/TransparentOverlay.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

using namespace module_options;

namespace {

// Collects the entries in index order, so a single comparison checks their texts, their count and
// the index each one has.
QStringList items_of(const QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// The texts of the labels in a layout and the layouts of its widgets, top to bottom.
QStringList label_texts(QLayout *layout)
{
    // Walks depth first, so the texts come out in the order of the rows even when each row is a
    // widget with its own layout. A label is taken as it is and not searched further.
    // itemAt(i)->widget() is null for a spacer or a directly nested layout, and such items are
    // skipped.
    QStringList texts;
    for (int i = 0; i < layout->count(); ++i) {
        QWidget *item = layout->itemAt(i)->widget();
        if (auto *label = qobject_cast<QLabel *>(item))
            texts << label->text();
        else if (item != nullptr && item->layout() != nullptr)
            texts << label_texts(item->layout());
    }
    return texts;
}

using CoordinatesOptions = ModuleOptions;

TEST_F(CoordinatesOptions, RowsAndOptionsStartAsANewModuleShowsThem)
{
    const Placed coords = by_hand(root, 300, 200);
    choose(coords, "Coordinates");
    for (const char *axis : {"XCoord_spinbox", "YCoord_spinbox"}) {
        auto *spin = widget<QSpinBox>(coords, axis);
        EXPECT_EQ(spin->value(), 0) << axis;
        EXPECT_EQ(spin->minimum(), 0) << axis;
        // The upper bound matters beyond typing: it is where a picked point that lies too far out
        // ends up in the next test.
        EXPECT_EQ(spin->maximum(), 10000) << axis;
    }
    EXPECT_EQ(widget<QLabel>(coords, "XCoord_label")->text(), "X:");
    EXPECT_EQ(widget<QLabel>(coords, "YCoord_label")->text(), "Y:");
    EXPECT_EQ(widget<QAbstractButton>(coords, "coords_button")->text(), "Detect Coordinates");
    for (const char *row : {"XCoord_container", "YCoord_container", "coords_button"})
        EXPECT_TRUE(shows(coords.window, row)) << row;

    // These controls are read before the Options are opened. widget() builds the box, still
    // hidden, when a name is not found, so the initial values can be checked without showing
    // anything; the click further down then opens it.
    EXPECT_TRUE(widget<QCheckBox>(coords, "coords_trigger_checkbox")->isChecked());
    EXPECT_FALSE(widget<QCheckBox>(coords, "coords_doubleclick_checkbox")->isChecked());
    auto *click_type = widget<QComboBox>(coords, "coords_left_right_selector");
    EXPECT_EQ(items_of(click_type), (QStringList{"left click", "right click"}));
    EXPECT_EQ(click_type->currentIndex(), 0);
    auto *direction = widget<QComboBox>(coords, "scroll_direction");
    EXPECT_EQ(items_of(direction), (QStringList{"up", "down"}));
    EXPECT_EQ(direction->currentIndex(), 0);
    auto *notches = widget<QSpinBox>(coords, "nb_scroll_spinbox");
    EXPECT_EQ(notches->value(), 0);
    EXPECT_EQ(notches->maximum(), 99999);
    // The direction and the notch count share one row.
    EXPECT_EQ(direction->parentWidget(), coords.window->named_widget("mouse_wheel_container"));
    EXPECT_EQ(notches->parentWidget(), coords.window->named_widget("mouse_wheel_container"));

    click(coords, "show_options_button");
    EXPECT_TRUE(shows(coords.window, "coordinates_options_group_box"));
    for (const char *row : {"coords_trigger_container", "coords_doubleclick_container",
                            "coords_click_type_container", "mouse_wheel_container"})
        EXPECT_TRUE(shows(coords.window, row)) << row;

    // Other types keep the rows hidden.
    choose(coords, "Image");
    for (const char *row : {"XCoord_container", "YCoord_container", "coords_button"})
        EXPECT_FALSE(shows(coords.window, row)) << row;
}

TEST_F(CoordinatesOptions, PickedPointIsStoredWholeAndWithinRange)
{
    // The handler is called directly with points, so this test needs no picker or cover.
    choose(root, "Coordinates");
    auto *x = widget<QSpinBox>(root, "XCoord_spinbox");
    auto *y = widget<QSpinBox>(root, "YCoord_spinbox");
    // Values other than 0 make a reset visible: if "nothing picked" were stored as a point at the
    // origin, the two checks after the call would fail.
    x->setValue(7);
    y->setValue(9);
    root.window->handleCoordinatesCaptured(std::nullopt);
    EXPECT_EQ(x->value(), 7);
    EXPECT_EQ(y->value(), 9);

    // Fractions are cut off, not rounded: 151.5 gives 151 and 60.9 gives 60. Each axis is held to
    // 10000 on its own, so {1e300, 3.0} gives 10000 and 3. A value like 1e300 does not fit an int,
    // and converting it straight to one is undefined, so the bound has to be applied while it is
    // still a double.
    const struct {
        QPointF picked;
        int x;
        int y;
    } cases[] = {
        {{200.0, 100.0}, 200, 100},
        {{151.5, 60.9}, 151, 60},
        {{0.0, 0.0}, 0, 0},
        {{20000.0, 10000.0}, 10000, 10000},
        {{1e300, 3.0}, 10000, 3},
    };
    for (const auto &c : cases) {
        root.window->handleCoordinatesCaptured(c.picked);
        EXPECT_EQ(x->value(), c.x) << c.picked.x();
        EXPECT_EQ(y->value(), c.y) << c.picked.y();
    }
}

TEST_F(CoordinatesOptions, DetectCoordinatesOpensAPickerWhosePressFillsXAndY)
{
    // Set before the button is pressed, since the picker is expected to report this factor as soon
    // as it is open. A factor other than 1 also shows whether the pressed point is scaled at all.
    finder->SCALE_FACTOR = 2.0;
    choose(root, "Coordinates");
    auto *x = widget<QSpinBox>(root, "XCoord_spinbox");
    auto *y = widget<QSpinBox>(root, "YCoord_spinbox");
    x->setValue(7);
    y->setValue(9);

    // Escape closes the cover and leaves X and Y alone.
    click(root, "coords_button");
    ASSERT_NE(root.window->mouse_coords, nullptr);
    // The cover is still read after Escape, so closing it has to hide it, not destroy it.
    TransparentOverlay *first_cover = root.window->mouse_coords->overlay();
    EXPECT_TRUE(first_cover->isVisible());
    EXPECT_EQ(root.window->mouse_coords->scale_factor(), 2.0);
    QTest::keyClick(first_cover, Qt::Key_Escape);
    EXPECT_TRUE(first_cover->isHidden());
    EXPECT_EQ(x->value(), 7);
    EXPECT_EQ(y->value(), 9);

    // Twice in a row: the first picker goes, its "nothing picked" changes nothing, and the
    // second one's press gives the point times the scale factor.
    click(root, "coords_button");
    MouseCoords *first = root.window->mouse_coords.get();
    // The count is read right after the second click, with no flush of pending deletions in
    // between. The old picker therefore has to be destroyed during that click, and a deletion left
    // for later would count 0. Its raw pointer is not used again after that.
    QSignalSpy first_gone(first, &QObject::destroyed);
    click(root, "coords_button");
    EXPECT_EQ(first_gone.count(), 1);
    EXPECT_EQ(x->value(), 7);
    MouseCoords *second = root.window->mouse_coords.get();
    // The position is relative to the cover. With the factor of 2 set above, (100, 50) becomes X
    // 200 and Y 100. The press alone is enough; no release is sent.
    QTest::mousePress(second->overlay(), Qt::LeftButton, {}, QPoint(100, 50));
    EXPECT_EQ(x->value(), 200);
    EXPECT_EQ(y->value(), 100);
    EXPECT_TRUE(second->overlay()->isHidden());
    // The window keeps its latest picker.
    EXPECT_EQ(root.window->mouse_coords.get(), second);
}

TEST_F(CoordinatesOptions, DeletingTheWindowWithAPickerOpenIsQuiet)
{
    const Placed coords = by_hand(root, 300, 200);
    choose(coords, "Coordinates");
    click(coords, "coords_button");
    ASSERT_NE(coords.window->mouse_coords, nullptr);
    // The spy is attached while the window still owns a live picker. After the window is deleted
    // and the pending deletions have run, a count of 1 shows that the picker went with its window
    // and was not left behind with an open cover.
    QSignalSpy picker_gone(coords.window->mouse_coords.get(), &QObject::destroyed);
    coords.window->delete_module(true);
    tree_helpers::flush_deletions();
    EXPECT_EQ(picker_gone.count(), 1);
}

using KeyboardOptions = ModuleOptions;

TEST_F(KeyboardOptions, RowsOfferTheKeyListsAndStartEmpty)
{
    const Placed keys = by_hand(root, 300, 200);
    choose(keys, "Keyboard");
    click(keys, "show_options_button");
    EXPECT_TRUE(shows(keys.window, "keyboard_options_group_box"));

    // Both hold selectors offer the same list. Its first entry is the empty text, so index 0
    // stands for no key held.
    for (const char *held : {"hotkey_selector1", "hotkey_selector2"}) {
        auto *combo = widget<QComboBox>(keys, held);
        EXPECT_EQ(items_of(combo), StaticWidgetsConf::HOTKEY_OPTIONS) << held;
        EXPECT_EQ(combo->count(), 53);
        EXPECT_EQ(combo->currentIndex(), 0);
        EXPECT_EQ(combo->currentText(), "");
    }
    auto *pressed = widget<QComboBox>(keys, "hotkey_selector3");
    const QStringList pressed_items = items_of(pressed);
    // The press list is two lists joined: indexes 0 to 67 are the 68 single keys with their own
    // empty entry, and 68 to 120 are the 53 hotkeys of the hold selectors, 68 + 53 = 121. The
    // empty text therefore occurs twice, at 0 and at 68, so a search by text cannot tell the two
    // apart, and adding a key to the first part shifts the index of every hotkey.
    EXPECT_EQ(pressed_items, keys.window->merged_keypress_hotkey);
    ASSERT_EQ(pressed_items.size(), 121);
    EXPECT_EQ(pressed_items[0], "");
    EXPECT_EQ(pressed_items[1], "a");
    EXPECT_EQ(pressed_items[67], "~");
    EXPECT_EQ(pressed_items[68], "");
    EXPECT_EQ(pressed_items[69], "alt");
    EXPECT_EQ(pressed_items[120], "up");
    EXPECT_EQ(pressed->currentIndex(), 0);

    EXPECT_EQ(widget<QLineEdit>(keys, "presskey_field")->text(), "");
    EXPECT_FALSE(widget<QCheckBox>(keys, "kb_dont_hold_checkbox")->isChecked());
    EXPECT_TRUE(widget<QCheckBox>(keys, "kb_release_checkbox")->isChecked());

    // Top to bottom, each label beside its own input.
    const struct {
        const char *label;
        const char *text;
        const char *input;
    } rows[] = {
        {"hotkey_label1", "Hold Hotkey 1:", "hotkey_selector1"},
        {"hotkey_label2", "Hold Hotkey 2:", "hotkey_selector2"},
        {"hotkey_label3", "Press Hotkey:", "hotkey_selector3"},
        {"presskey_label", "Write:", "presskey_field"},
        {"kdont_hold_label", "Don't hold:", "kb_dont_hold_checkbox"},
        {"krelease_label", "Release keystrokes after:", "kb_release_checkbox"},
    };
    QWidget *box = keys.window->named_widget("keyboard_options_group_box");
    ASSERT_NE(box, nullptr);
    QStringList labels_in_order;
    for (const auto &row : rows) {
        auto *label = widget<QLabel>(keys, row.label);
        QWidget *input = keys.window->named_widget(QString::fromUtf8(row.input));
        ASSERT_NE(input, nullptr) << row.input;
        EXPECT_EQ(label->text(), QString::fromUtf8(row.text));
        // The row is found through the label's parent. indexOf gives -1 for a widget that is not
        // in that layout, so an input placed in another row fails here as well as one placed
        // before its label.
        QLayout *row_layout = label->parentWidget()->layout();
        EXPECT_EQ(row_layout->indexOf(label), 0) << row.label;
        EXPECT_EQ(row_layout->indexOf(input), 1) << row.label;
        labels_in_order << QString::fromUtf8(row.text);
    }
    // The loop above proves only that each pair sits together. Walking the whole box also catches
    // rows in the wrong order and labels that are not in the table.
    EXPECT_EQ(label_texts(box->layout()), labels_in_order);
}

} // namespace
