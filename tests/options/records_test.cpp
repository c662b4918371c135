// Module windows and their records: a record loaded into a window, fast or full, the
// pending record applied on the first Options, and the export of what the windows show.

#include "OptionsFixture.h"
#include "gui/widgets/ClickableLabel.h"
#include "gui/widgets/TitleBar.h"
#include "format/Base64.h"
#include "model/ModelHash.h"
#include "model/RecordImport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDir>
#include <QFile>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>

namespace {

using options_fixture::OptionsCanvas;
using options_fixture::shows;
using tree_helpers::Placed;
using nlohmann::ordered_json;

// A saved record with a position and empty model options; it can also serve as a child inside
// another record. The four keys set here replace those of the same name in values, so a test that
// wants the name and the index of the type to disagree changes the finished record.
ordered_json record_of(const char *type, int x, int y, ordered_json values = ordered_json::object())
{
    values["module_name"] = type;
    values["type_combo"] = options_fixture::type_index(type);
    values["posx"] = x;
    values["posy"] = y;
    return {{"id", 1}, {"window_title", "Saved"}, {"module_window", values}, {"model_options", ordered_json::object()},
            {"children", ordered_json::array()}};
}

QByteArray tiny_png()
{
    // A 1 x 1 PNG.
    return QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
}

struct WindowRecords : OptionsCanvas
{
    QTemporaryDir pictures;
    // Pictures go below the window's source_images_path, so the root is pointed at a temporary
    // directory that is removed with the fixture. Tests that load pictures into another window, or
    // into a new root, set the path there too.
    void SetUp() override { root.window->source_images_path = pictures.path(); }

    static int spin(const Placed &placed, const char *name)
    {
        // The row has to be built before this is called, since the widget found by name is used at
        // once.
        return placed.window->named_widget_as<QSpinBox>(QString::fromUtf8(name))->value();
    }
};

// The rows of a type are built the first time the window takes that type; values a record
// gave them before (a file naming one type and selecting another) wait in the record, kept
// as the rows would have kept them, and show once the rows are built.
TEST_F(WindowRecords, RowsBuiltLaterShowTheValuesTheRecordHeld)
{
    for (const char *name : {"a", "b", "c"})
        root.window->record().variables.set(name, 1.0);
    struct Case
    {
        int loop_variable;
        int shown_index; // as the selector keeps it: past the list leaves no item
    } cases[] = {{2, 2}, {7, -1}, {-1, -1}};
    // The selector has the entries 0 to 3, so 2 stays 2, while 7 lies past the end and shows as
    // -1, the same as a saved -1.
    for (const Case &c : cases) {
        Placed module = tree_helpers::attach_child(root, 300, 200);
        ordered_json record = record_of("Repeat", 320, 260,
                                        {{"repeat_spinbox", 12}, {"repeat_var_combo", c.loop_variable},
                                         {"infinite_checkbox", true}});
        // The record now names Repeat but selects Image. The index decides the type the window
        // takes, and the Repeat values wait without rows.
        record["module_window"]["type_combo"] = options_fixture::type_index("Image");
        ASSERT_TRUE(module.window->load_node(record, true, true, false, false).ok());
        EXPECT_EQ(module.window->named_widget("repetition_container"), nullptr) << "an Image has no Repeat rows yet";
        // Read while there is no selector: the value already comes back as the selector would keep
        // it, so 7 reads as -1 and the answer does not change once the rows exist.
        EXPECT_EQ(module.window->option_value("repeat_var_combo"), c.shown_index) << c.loop_variable;

        choose(module, "Repeat");
        EXPECT_EQ(spin(module, "repeat_spinbox"), 12);
        auto *loop_variable = module.window->named_widget_as<QComboBox>("repeat_var_combo");
        // One leading entry and then a, b and c, which makes index 2 the variable b.
        EXPECT_EQ(loop_variable->count(), 4);
        EXPECT_EQ(loop_variable->currentIndex(), c.shown_index) << c.loop_variable;
        EXPECT_TRUE(module.window->named_widget_as<QCheckBox>("infinite_checkbox")->isChecked());
        EXPECT_FALSE(shows(module.window, "repeat_spinbox")) << "Infinite hides the count";
        // The count row gives way when a variable is chosen, as with index 2. Index 0 is the
        // leading entry and -1 is no choice, so both leave the row shown.
        EXPECT_EQ(shows(module.window, "repetition_container"), c.shown_index <= 0);
        EXPECT_TRUE(shows(module.window, "repetition_var_container"));

        Format::Result<ordered_json> exported = module.window->export_node(false);
        ASSERT_TRUE(exported.ok());
        const ordered_json &written = exported.value().at("module_window");
        EXPECT_EQ(written.at("repeat_spinbox"), 12);
        // The export writes what the selector shows: a record that came in with 7 goes out with
        // -1.
        EXPECT_EQ(written.at("repeat_var_combo"), c.shown_index);
        EXPECT_EQ(written.at("infinite_checkbox"), true);
        // Each case puts its window at the same place under the root, so the window is removed
        // before the next one.
        module.window->delete_module(true);
    }
}

TEST_F(WindowRecords, AFastLoadShowsTheAlwaysBuiltRowsAndTheRestOnTheFirstOptions)
{
    Placed module = tree_helpers::attach_child(root, 300, 200);
    ordered_json record = record_of("Coordinates", 320, 260,
                                    {{"XCoord_spinbox", 120}, {"YCoord_spinbox", 45}, {"coords_trigger_checkbox", false},
                                     {"scroll_direction", 1}, {"nb_scroll_spinbox", 4}});
    // The last argument sets this load apart from the one in the test before: true fills the
    // always-built rows and leaves the rest of the record pending.
    ASSERT_TRUE(module.window->load_node(record, true, true, false, true).ok());
    EXPECT_EQ(spin(module, "XCoord_spinbox"), 120) << "X and Y at once";
    EXPECT_EQ(spin(module, "YCoord_spinbox"), 45);
    EXPECT_EQ(module.window->named_widget("nb_scroll_spinbox"), nullptr) << "no panel is built by a load";
    EXPECT_EQ(module.window->type_combo->currentText(), QStringLiteral("Coordinates"));
    EXPECT_EQ(module.window->title_bar->title_label->full_text, QStringLiteral("Saved"));
    EXPECT_EQ(module.proxy->pos(), QPointF(320, 260));
    // There is no widget for this value yet, so it is read from the pending record. A run started
    // before the Options were opened therefore still uses the saved 4.
    EXPECT_EQ(module.window->record().effective_value("nb_scroll_spinbox"), 4) << "a run reads the pending value";

    // Edited before the options are first shown: the edit survives the pending record.
    module.window->named_widget_as<QSpinBox>("XCoord_spinbox")->setValue(999);
    click(module, "show_options_button");
    EXPECT_FALSE(module.window->record().pending.has_value());
    EXPECT_TRUE(module.window->options_are_expanded);
    EXPECT_TRUE(shows(module.window, "coordinates_options_group_box"));
    EXPECT_EQ(spin(module, "nb_scroll_spinbox"), 4);
    EXPECT_FALSE(module.window->named_widget_as<QCheckBox>("coords_trigger_checkbox")->isChecked());
    EXPECT_EQ(module.window->option_value("scroll_direction"), 1);
    // The record still holds 120 when it is applied. The 999 stays because the always-built rows
    // were filled at the load and are not filled a second time.
    EXPECT_EQ(spin(module, "XCoord_spinbox"), 999);
    EXPECT_EQ(module.window->title_bar->title_label->full_text, QStringLiteral("Saved")) << "the saved title stays";
}

TEST_F(WindowRecords, AKeyboardRecordShowsItsTextAndAnImageItsPrecisionOnFirstOptions)
{
    Placed keyboard = tree_helpers::attach_child(root, 300, 200);
    ASSERT_TRUE(keyboard.window->load_node(record_of("Keyboard", 300, 200, {{"presskey_field", "typed"}}), true, true,
                                           false, true)
                    .ok());
    click(keyboard, "show_options_button");
    EXPECT_EQ(keyboard.window->named_widget_as<QLineEdit>("presskey_field")->text(), QStringLiteral("typed"));

    Placed image = tree_helpers::attach_child(root, 600, 200);
    // The precision is saved twice, in hundredths for the slider and as a fraction for the spin
    // box: 71 and 0.71 are the same value, and a test record has to keep them in step.
    ASSERT_TRUE(image.window->load_node(record_of("Image", 600, 200,
                                                  {{"condition_combo", 5}, {"precision_slider", 71},
                                                   {"precision_spinbox", 0.71}}),
                                        true, true, false, true)
                    .ok());
    click(image, "show_options_button");
    EXPECT_EQ(image.window->named_widget_as<QSlider>("precision_slider")->value(), 71);
    EXPECT_DOUBLE_EQ(image.window->record().precision(), 0.71);
    EXPECT_TRUE(shows(image.window, "max_wait_widget")) << "the condition row follows the saved condition";
}

TEST_F(WindowRecords, ASaveBeforeTheOptionsWritesThePendingValuesAndThePicture)
{
    const std::string encoded = tiny_png().toBase64().toStdString();
    Placed module = tree_helpers::attach_child(root, 300, 200);
    module.window->source_images_path = pictures.path();
    ASSERT_TRUE(module.window->load_node(record_of("Image", 300, 200,
                                                   {{"condition_combo", 3}, {"image_filename", "pic.png"},
                                                    {"bin_img", encoded}}),
                                         true, true, true, true)
                    .ok());
    // The load has already given the window a picture path inside the temporary directory,
    // although no Options box was built.
    EXPECT_FALSE(module.window->picture_path().isEmpty());
    EXPECT_TRUE(module.window->picture_path().startsWith(pictures.path()));
    Format::Result<ordered_json> saved = module.window->export_node(true, true);
    ASSERT_TRUE(saved.ok());
    const ordered_json &values = saved.value().at("module_window");
    EXPECT_EQ(values.at("condition_combo"), 3);
    // The text must come back exactly as it went in, which encoding the picture anew from its
    // pixels would not ensure.
    EXPECT_EQ(values.at("bin_img"), encoded);
    EXPECT_EQ(values.at("image_path"), "") << "written as the panel's default until it is built";
}

TEST_F(WindowRecords, OpeningOptionsChangesNoSavedPositionAndAnEditChangesTheHash)
{
    Placed under = by_hand(root, 100); // directly under the root: it moves as the root grows
    const QString closed = model::get_hash_of_model(*root.node).value();
    click(root, "show_options_button");
    // The child must really have moved; otherwise the equal hashes below would say nothing about
    // how positions are written.
    ASSERT_GT(under.proxy->y(), 200);
    EXPECT_EQ(model::get_hash_of_model(*root.node).value(), closed) << "positions are written as if closed";
    // A change of type is a change of content, not of layout, so this time the hash has to differ.
    under.window->named_widget_as<QComboBox>("type_combo")->setCurrentIndex(options_fixture::type_index("Sleep"));
    EXPECT_NE(model::get_hash_of_model(*root.node).value(), closed);
}

TEST_F(WindowRecords, ARefusedRecordBuildsNothing)
{
    Placed module = tree_helpers::attach_child(root, 300, 200);
    ordered_json record = record_of("Image", 300, 200);
    // The Image record itself is sound and the fault sits in its child, where a number is expected
    // and text is given. The whole record must be refused before a window is made for any part of
    // it.
    record["children"].push_back(record_of("Repeat", 300, 400, {{"repeat_spinbox", "many"}}));
    // The root's count covers the whole canvas, so a window made and left behind by the refused
    // load would show in it.
    const int windows = root.window->nb_windows;
    Format::Result<bool> loaded = module.window->load_node(record, true, true, false, true);
    EXPECT_FALSE(loaded.ok());
    EXPECT_TRUE(module.node->children.empty());
    EXPECT_EQ(root.window->nb_windows, windows);
}

TEST_F(WindowRecords, AModelExportedAndLoadedOnAFreshCanvasStandsAsItWas)
{
    // A GOTO left of its target (so before it in the file), a Drag'n'Drop pair, a Repeat
    // counting by the second variable and an expanded root.
    root.window->record().variables.set("a", 1);
    root.window->record().variables.set("b", 2);
    // Siblings are ordered from left to right, so the x values 100, 600, 900 and 1200 make the
    // GOTO child 0, the Sleep 1, the Drag'n'Drop 2 and the Repeat 3. The indexes used after the
    // load rely on this.
    Placed jump = by_hand(root, 100); // directly under the root: the root's panel pushes it down
    Placed target = by_hand(root, 600);
    Placed drag = by_hand(root, 900);
    Placed repeat = by_hand(root, 1200);
    choose(jump, "GOTO");
    choose(target, "Sleep");
    choose(repeat, "Repeat");
    // Taking this type adds two sub modules under the window, which the count and the children
    // checked after the load include.
    choose(drag, "Drag'n'Drop"); // no children: nobody is asked
    repeat.window->named_widget_as<QComboBox>("repeat_var_combo")->setCurrentIndex(2);
    jump.window->named_widget_as<QSpinBox>("goto_spinbox")->setValue(target.node->id);
    target.window->named_widget_as<QDoubleSpinBox>("sleep_spinbox")->setValue(2.5);
    click(root, "show_options_button");
    ASSERT_GT(root.window->height(), *root.window->original_height);
    root.window->refresh_all_ids_from_root();

    Format::Result<ordered_json> expanded = root.window->export_node(true, true);
    ASSERT_TRUE(expanded.ok());
    // What the open panel added to the root. If it were 150 and the GOTO stood at y 350, its
    // record would have to say 200.
    const int expanded_by = root.window->height() - *root.window->original_height;
    EXPECT_EQ(expanded.value()["children"][0]["module_window"]["posy"], static_cast<int>(jump.proxy->y()) - expanded_by)
        << "written as if the root were closed";
    // The root is closed before the save that is loaded and compared, so the reference is taken
    // with every child at its closed place.
    click(root, "show_options_button");
    Format::Result<ordered_json> saved = root.window->export_node(true, true);
    ASSERT_TRUE(saved.ok());

    // From here on the windows placed above belong to the replaced canvas. The root is fetched
    // again and its picture path set anew, as the new window does not have it.
    tab->create_new_canvas(true, false);
    Placed loaded = tree_helpers::root_of(tab);
    loaded.window->source_images_path = pictures.path();
    ASSERT_TRUE(loaded.window->load_node(saved.value(), true, true, true, true).ok());
    // The root, its four children and the two sub modules of the Drag'n'Drop make 7.
    EXPECT_EQ(loaded.window->nb_windows, 7);
    ASSERT_EQ(loaded.node->children.size(), 4u);
    Placed new_jump = tree_helpers::placed(loaded.node->children[0]);
    Placed new_target = tree_helpers::placed(loaded.node->children[1]);
    Placed new_drag = tree_helpers::placed(loaded.node->children[2]);
    Placed new_repeat = tree_helpers::placed(loaded.node->children[3]);
    // Compares the windows and not the ids. The GOTO comes before its target in the file, so the
    // target can be found only once the later records are loaded.
    EXPECT_EQ(new_jump.window->goto_target_module(), new_target.window) << "the GOTO follows its target";
    EXPECT_EQ(new_target.window->option_value("sleep_spinbox"), 2.5);
    // The text is compared, so the index and the list of variables must both have come back: entry
    // 2 is b, after the leading entry and a.
    EXPECT_EQ(new_repeat.window->named_widget_as<QComboBox>("repeat_var_combo")->currentText(), QStringLiteral("b"));
    ASSERT_EQ(new_drag.node->children.size(), 2u);
    for (Node *sub : new_drag.node->children)
        EXPECT_TRUE(sub->record.is_dragndrop_sub_module);

    // The target moved in front of the GOTO: the GOTO shows its new id.
    new_target.proxy->setPos(10, new_target.proxy->y());
    loaded.window->refresh_all_ids_from_root();
    EXPECT_EQ(new_target.node->id, 1);
    EXPECT_EQ(spin(new_jump, "goto_spinbox"), 1);

    // Exported again, the loaded model writes the same records back.
    new_target.proxy->setPos(600 , new_target.proxy->y());
    loaded.window->refresh_all_ids_from_root();
    Format::Result<ordered_json> again = loaded.window->export_node(true, true);
    ASSERT_TRUE(again.ok());
    // The GOTO's record carries the id of its target, so this equality needs the ids to be the
    // same as at the first save.
    EXPECT_EQ(again.value()["children"][0], saved.value()["children"][0]);
    EXPECT_EQ(again.value()["children"][3], saved.value()["children"][3]);
    EXPECT_EQ(again.value()["model_options"], saved.value()["model_options"]);
}

} // namespace
