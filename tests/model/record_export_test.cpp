/*
 * Checks the records that export_node makes from node trees, mostly by comparing their text with
 * JSON written out in the test. A table covers fresh records of the different module types.
 * Separate tests then cover embedded pictures, positions corrected for expanded panels, progress
 * values, and records still held as pending from a load. The export options are given in order as
 * children, pictures and progress, and a default export includes the children but embeds no
 * picture.
 */
#include "ModelTestSupport.h"
#include "format/Base64.h"
#include "model/RecordExport.h"
#include "model/RecordImport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using model::ModuleType;
using model_test::child_at;
using model_test::set_values;
using model_test::text_of;
using nlohmann::ordered_json;

namespace {

// Compares as text because JSON equality treats 1 and 1.0 as the same number, while the text keeps
// them apart along with the key order. A failed export is reported here and gives an empty string,
// which then fails the caller's comparison as well.
std::string exported(const Node &node, model::ExportOptions options = {})
{
    Format::Result<ordered_json> record = model::export_node(node, options);
    EXPECT_TRUE(record.ok()) << record.error().toStdString();
    return record.ok() ? text_of(record.value()) : std::string();
}

// One case of the table: build changes a fresh root node, expected is the whole record it must
// give, and what names the case in a failure message.
struct ExportRow
{
    const char *what;
    std::function<void(Node &root)> build;
    const char *expected;
};

} // namespace

TEST(RecordExport, OneRecordPerTypeInTheFileKeyOrder)
{
    // The expected texts are parsed and dumped again before the comparison, so their line breaks
    // and spacing do not count. Key order does, and so does the form of a number: a default slider
    // is 94.0, while one set to the integer 80 stays 80.
    const std::vector<ExportRow> rows{
        {"an Image whose panels were never built writes the panel defaults",
         [](Node &root) {
             // A picture chosen before the panel exists is still written as "".
             root.record.image_path = "/somewhere/picture.png";
         },
         R"({"id": 0, "window_title": "Module", "module_window": {"module_name": "Image", "posx": 0, "posy": 0,
             "type_combo": 0, "image_path": "", "condition_combo": 0, "max_time_to_wait": 5,
             "trigger_checkbox": true, "doubleclick_checkbox": false, "left_right_selector": 0,
             "trigger_foreach": false, "precision_slider": 94.0, "precision_spinbox": 0.94,
             "x_offset_spinbox": 0, "y_offset_spinbox": 0, "is_dragndrop_sub_module": false},
             "model_options": {}, "children": []})"},
        {"an Image with built panels and no picture writes null and its values",
         [](Node &root) {
             // With the panels built, a missing picture is written as null instead of the "" of
             // the case above.
             root.record.options_built = true;
             root.record.title = "Find the button";
             root.record.position = {40, 60};
             // Only the slider is set, yet precision_spinbox is expected to follow it as a
             // hundredth: 80 gives 0.8, as the default 94.0 goes with 0.94. The keys not listed
             // here keep their defaults.
             set_values(root.record, {{"condition_combo", 5}, {"max_time_to_wait", 30}, {"precision_slider", 80},
                                      {"x_offset_spinbox", -4}, {"trigger_foreach", true}});
         },
         R"({"id": 0, "window_title": "Find the button", "module_window": {"module_name": "Image", "posx": 40,
             "posy": 60, "type_combo": 0, "image_path": null, "condition_combo": 5, "max_time_to_wait": 30,
             "trigger_checkbox": true, "doubleclick_checkbox": false, "left_right_selector": 0,
             "trigger_foreach": true, "precision_slider": 80, "precision_spinbox": 0.8,
             "x_offset_spinbox": -4, "y_offset_spinbox": 0, "is_dragndrop_sub_module": false},
             "model_options": {}, "children": []})"},
        {"Coordinates write X and Y and the defaults of their panel",
         [](Node &root) {
             root.record.type = ModuleType::Coordinates;
             // The panels are not marked as built here, yet the two values set are written; the
             // other keys come out with the defaults of the Coordinates panel.
             set_values(root.record, {{"XCoord_spinbox", 120}, {"YCoord_spinbox", 45}});
         },
         R"({"id": 0, "window_title": "Module", "module_window": {"module_name": "Coordinates", "posx": 0,
             "posy": 0, "type_combo": 1, "XCoord_spinbox": 120, "YCoord_spinbox": 45,
             "coords_trigger_checkbox": true, "coords_doubleclick_checkbox": false,
             "coords_left_right_selector": 0, "scroll_direction": 0, "nb_scroll_spinbox": 0,
             "is_dragndrop_sub_module": false}, "model_options": {}, "children": []})"},
        {"Keyboard",
         [](Node &root) {
             root.record.type = ModuleType::Keyboard;
             root.record.options_built = true;
             // The second hotkey is left out on purpose of the case: its key must still be
             // written, as 0, between the two that are set.
             set_values(root.record, {{"hotkey_selector1", 10}, {"hotkey_selector3", 68}, {"presskey_field", "hi"},
                                      {"kb_dont_hold_checkbox", true}});
         },
         R"({"id": 0, "window_title": "Module", "module_window": {"module_name": "Keyboard", "posx": 0, "posy": 0,
             "type_combo": 5, "hotkey_selector1": 10, "hotkey_selector2": 0, "hotkey_selector3": 68,
             "presskey_field": "hi", "kb_release_checkbox": true, "kb_dont_hold_checkbox": true},
             "model_options": {}, "children": []})"},
        {"Repeat shows its fixed title",
         [](Node &root) {
             root.record.type = ModuleType::Repeat;
             // This title must not reach the file: a Repeat is written as "Module Repeat" whatever
             // the record holds.
             root.record.title = "Ignored";
             set_values(root.record, {{"repeat_spinbox", 7}, {"repeat_var_combo", 0}});
         },
         R"({"id": 0, "window_title": "Module Repeat", "module_window": {"module_name": "Repeat", "posx": 0,
             "posy": 0, "type_combo": 3, "repeat_spinbox": 7, "repeat_var_combo": 0,
             "infinite_checkbox": false}, "model_options": {}, "children": []})"},
        {"Sleep writes a double", [](Node &root) { root.record.type = ModuleType::Sleep; },
         R"({"id": 0, "window_title": "Module", "module_window": {"module_name": "Sleep", "posx": 0, "posy": 0,
             "type_combo": 6, "sleep_spinbox": 1.0}, "model_options": {}, "children": []})"},
        {"GOTO",
         [](Node &root) {
             root.record.type = ModuleType::Goto;
             // The tree has no module 3, so this also shows that the number is written as set,
             // without a target behind it.
             set_values(root.record, {{"goto_spinbox", 3}});
         },
         R"({"id": 0, "window_title": "Module", "module_window": {"module_name": "GOTO", "posx": 0, "posy": 0,
             "type_combo": 7, "goto_spinbox": 3}, "model_options": {}, "children": []})"},
        {"Variables Actions",
         [](Node &root) {
             root.record.type = ModuleType::VariablesActions;
             // cond_var_input is given as the integer 4 and must come out as the double 4.0,
             // whereas the three combo values stay integers.
             set_values(root.record, {{"variable_combo", 1}, {"variable_action_combo", 3}, {"cond_var_combo", 2},
                                      {"cond_var_input", 4}});
         },
         R"({"id": 0, "window_title": "Module", "module_window": {"module_name": "Variables Actions", "posx": 0,
             "posy": 0, "type_combo": 8, "variable_combo": 1, "variable_action_combo": 3, "cond_var_combo": 2,
             "cond_var_input": 4.0}, "model_options": {}, "children": []})"},
        {"Break Repeat writes the four common keys only", [](Node &root) { root.record.type = ModuleType::BreakRepeat; },
         R"({"id": 0, "window_title": "Module", "module_window": {"module_name": "Break Repeat", "posx": 0,
             "posy": 0, "type_combo": 4}, "model_options": {}, "children": []})"},
        {"variables z, a, m keep their order",
         [](Node &root) {
             root.record.type = ModuleType::BreakRepeat;
             // The names are set in neither alphabetical nor reverse order, so sorting them either
             // way would change the text. The integer 3 is written as 3.0, since defaults are
             // doubles.
             root.record.variables.set("z", 3);
             root.record.variables.set("a", 12.5);
             root.record.variables.set("m", 0.07);
         },
         R"({"id": 0, "window_title": "Module", "module_window": {"module_name": "Break Repeat", "posx": 0,
             "posy": 0, "type_combo": 4}, "model_options": {"z": {"name": "z", "default": 3.0},
             "a": {"name": "a", "default": 12.5}, "m": {"name": "m", "default": 0.07}}, "children": []})"},
        {"a Drag'n'Drop pair",
         [](Node &root) {
             root.record.type = ModuleType::DragnDrop;
             root.record.title = "Move it";
             // The two children land at x -50 and 200, 250 apart, and both at y 200 under a root
             // at the origin. Both are written with is_dragndrop_sub_module true.
             Node &from = model::make_child_node(root, {false, true, 250, -2, "Drag From"});
             Node &to = model::make_child_node(root, {false, true, 250, -2, "Drop To"});
             // Changing the type after creation must leave the sub-module mark and the title in
             // place.
             to.record.type = ModuleType::Coordinates;
             // build does not call update_ids, so the ids expected in the record are given by
             // hand.
             from.id = 1;
             to.id = 2;
         },
         R"({"id": 0, "window_title": "Move it", "module_window": {"module_name": "Drag'n'Drop", "posx": 0,
             "posy": 0, "type_combo": 2}, "model_options": {}, "children": [
             {"id": 1, "window_title": "Drag From", "module_window": {"module_name": "Image", "posx": -50,
              "posy": 200, "type_combo": 0, "image_path": "", "condition_combo": 0, "max_time_to_wait": 5,
              "trigger_checkbox": true, "doubleclick_checkbox": false, "left_right_selector": 0,
              "trigger_foreach": false, "precision_slider": 94.0, "precision_spinbox": 0.94,
              "x_offset_spinbox": 0, "y_offset_spinbox": 0, "is_dragndrop_sub_module": true},
              "model_options": {}, "children": []},
             {"id": 2, "window_title": "Drop To", "module_window": {"module_name": "Coordinates", "posx": 200,
              "posy": 200, "type_combo": 1, "XCoord_spinbox": 0, "YCoord_spinbox": 0,
              "coords_trigger_checkbox": true, "coords_doubleclick_checkbox": false,
              "coords_left_right_selector": 0, "scroll_direction": 0, "nb_scroll_spinbox": 0,
              "is_dragndrop_sub_module": true}, "model_options": {}, "children": []}]})"},
    };
    for (const ExportRow &row : rows) {
        // Each case gets its own root, so no values or children carry over to the next one.
        Node root;
        row.build(root);
        EXPECT_EQ(exported(root), text_of(row.expected)) << row.what;
        // Exporting twice shows that an export leaves nothing behind in the node that would alter
        // the next one.
        EXPECT_EQ(exported(root), exported(root)) << row.what << ": two exports give the same text";
    }
}

TEST(RecordExport, PicturesAreEmbeddedOnlyWhenAskedForAndPresent)
{
    QTemporaryDir folder;
    const QString picture = QDir(folder.path()).filePath("kept.png");
    const QByteArray bytes = model_test::png_bytes();
    model_test::write_file(picture, bytes);

    Node root;
    root.record.options_built = true;
    root.record.image_path = picture.toStdString();
    // The second option asks for pictures; the panels must also count as built, or the path would
    // be written as "" as in the first case of the table.
    Format::Result<ordered_json> with = model::export_node(root, {true, true, nullptr});
    ASSERT_TRUE(with.ok());
    const ordered_json &module_window = with.value().at("module_window");
    EXPECT_EQ(module_window.at("image_path"), picture.toStdString());
    EXPECT_EQ(module_window.at("image_filename"), "kept.png");
    EXPECT_EQ(module_window.at("bin_img"), Format::Base64::encode(bytes, Format::Base64::Alphabet::Standard).toStdString());
    std::vector<std::string> keys;
    for (const auto &[key, value] : module_window.items())
        keys.push_back(key);
    // The picture keys belong between the last option and is_dragndrop_sub_module, so the last
    // four keys are enough to check their place.
    const std::vector<std::string> tail(keys.end() - 4, keys.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"y_offset_spinbox", "image_filename", "bin_img", "is_dragndrop_sub_module"}));

    Format::Result<ordered_json> without = model::export_node(root, {true, false, nullptr});
    ASSERT_TRUE(without.ok());
    EXPECT_FALSE(without.value().at("module_window").contains("bin_img")) << "the hash export reads no file";

    // A deleted picture keeps its path and embeds nothing.
    ASSERT_TRUE(QFile::remove(picture));
    // A missing file is not an error: the export succeeds and just leaves out the name and the
    // bytes, unlike the unreadable file below.
    Format::Result<ordered_json> gone = model::export_node(root, {true, true, nullptr});
    ASSERT_TRUE(gone.ok());
    EXPECT_EQ(gone.value().at("module_window").at("image_path"), picture.toStdString());
    EXPECT_FALSE(gone.value().at("module_window").contains("image_filename"));
    EXPECT_FALSE(gone.value().at("module_window").contains("bin_img"));

    // A picture that exists but cannot be read fails the export.
    if (geteuid() != 0) {
        // The file was removed above, so it is written again and then left with write permission
        // only. It exists but cannot be opened for reading. Root is not held back by permission
        // bits, which is why the check is skipped for that user.
        model_test::write_file(picture, bytes);
        QFile::setPermissions(picture, QFileDevice::WriteOwner);
        EXPECT_FALSE(model::export_node(root, {true, true, nullptr}).ok());
    }
}

TEST(RecordExport, PositionsAreWrittenAsIfNoAncestorWereExpanded)
{
    // A column, each window directly under the one above it, and a window beside it.
    Node root;
    root.record.position = {300, 0};
    Node &child = child_at(root, 300, 200);
    Node &grandchild = child_at(child, 300, 400);
    Node &great = child_at(grandchild, 300, 600);
    child_at(child, 800, 400);
    // An expanded window pushes down what lies below it, and the export takes that height off
    // again. The child at 200 loses the root's 120 and gives 80. The grandchild at 400 loses 120 +
    // 30 and gives 250, and the one at 600 gives 450. The window at x 800 is not under the child's
    // column, so it loses only 120 and gives 280.
    root.record.extra_height = 120;
    child.record.extra_height = 30;

    Format::Result<ordered_json> tree = model::export_node(root);
    ASSERT_TRUE(tree.ok());
    const ordered_json &child_record = tree.value()["children"][0];
    EXPECT_EQ(child_record["module_window"]["posy"], 80);
    EXPECT_EQ(child_record["children"][0]["module_window"]["posy"], 250) << "corrected by both ancestors";
    EXPECT_EQ(child_record["children"][0]["children"][0]["module_window"]["posy"], 450);
    EXPECT_EQ(child_record["children"][1]["module_window"]["posy"], 280)
        << "beside its parent: pushed by the root's panels only";

    // A subtree exported alone is corrected by its own ancestors too.
    Format::Result<ordered_json> alone = model::export_node(grandchild, {false, false, nullptr});
    ASSERT_TRUE(alone.ok());
    EXPECT_EQ(alone.value()["module_window"]["posy"], 370);
    EXPECT_EQ(alone.value()["children"], ordered_json::array()) << "without children: an empty list";
    (void)great;
}

TEST(RecordExport, ProgressRunsInPreOrderUpTo75)
{
    Node root;
    Node &a = child_at(root, 100, 200);
    child_at(a, 100, 400);
    child_at(root, 400, 200);
    std::vector<int> reported;
    // The first member is the number of modules expected, here the root and three descendants.
    // After each module the value is the finished share of 75, cut to an integer: 18.75 gives 18,
    // 37.5 gives 37, 56.25 gives 56, and the last gives 75.
    model::ExportProgress progress{4, [&reported](int percent) { reported.push_back(percent); }};
    // Without the restart the first value would be worked out from 18 modules of 4, far above 75.
    progress.computed = 17; // left behind by an earlier export: the root restarts the count
    ASSERT_TRUE(model::export_node(root, {true, false, &progress}).ok());
    EXPECT_EQ(reported, (std::vector<int>{18, 37, 56, 75}));
    EXPECT_EQ(progress.computed, 4);

    // trunc(11 / 15 * 75) is 54, not 55.
    Node big;
    // Fourteen children and the root make the 15 modules given as the total below.
    for (int i = 0; i < 14; ++i)
        child_at(big, i * 10, 200);
    reported.clear();
    model::ExportProgress fifteen{15, [&reported](int percent) { reported.push_back(percent); }};
    ASSERT_TRUE(model::export_node(big, {true, false, &fifteen}).ok());
    ASSERT_EQ(reported.size(), 15u);
    // Index 10 is the eleventh module. The order of the arithmetic matters: 11 / 15 is rounded as
    // a double, and times 75 it falls just short of 55. Multiplying first, 11 * 75 / 15, would
    // give exactly 55 and change the value reported.
    EXPECT_EQ(reported[10], 54);
    EXPECT_EQ(reported.back(), 75);

    reported.clear();
    // With a total of 0 there is no share to work out, so the callback must stay silent while the
    // modules are still counted.
    model::ExportProgress none{0, [&reported](int percent) { reported.push_back(percent); }};
    ASSERT_TRUE(model::export_node(root, {true, false, &none}).ok());
    EXPECT_TRUE(reported.empty()) << "no module count, no value";
    EXPECT_EQ(none.computed, 4) << "the count still advances";
}

TEST(RecordExport, APendingRecordIsWrittenAgainRefreshedInItsOwnKeyOrder)
{
    Node root;
    root.record.type = ModuleType::Coordinates;
    root.record.position = {10, 20};
    // The key order differs from that of a fresh record, with type_combo before module_name, and
    // some keys are absent. "custom" is not among the keys a fresh Coordinates record writes.
    root.record.pending = ordered_json::parse(
        R"({"id": 7, "window_title": "Saved", "module_window": {"type_combo": 1, "module_name": "Coordinates",
            "posx": 1, "posy": 2, "XCoord_spinbox": 5, "YCoord_spinbox": 6, "nb_scroll_spinbox": 9,
            "custom": "kept"}, "children": []})");
    // Only XCoord_spinbox really changes; YCoord_spinbox is set to the 6 it already had.
    set_values(root.record, {{"XCoord_spinbox", 500}, {"YCoord_spinbox", 6}});
    root.record.title = "Edited";
    // Title, position and set values are refreshed in place, while id 7, nb_scroll_spinbox 9 and
    // "custom" stay as they came. The missing is_dragndrop_sub_module and model_options are added
    // at the end of their objects, but absent panel options such as scroll_direction are not
    // filled in.
    EXPECT_EQ(exported(root),
              text_of(R"({"id": 7, "window_title": "Edited", "module_window": {"type_combo": 1,
                  "module_name": "Coordinates", "posx": 10, "posy": 20, "XCoord_spinbox": 500, "YCoord_spinbox": 6,
                  "nb_scroll_spinbox": 9, "custom": "kept", "is_dragndrop_sub_module": false},
                  "children": [], "model_options": {}})"));

    // A pending Image exported without pictures keeps the picture it came with.
    Node image;
    image.record.pending = ordered_json::parse(
        R"({"id": 3, "window_title": "T", "module_window": {"module_name": "Image", "posx": 0, "posy": 0,
            "type_combo": 0, "image_path": "/old/place.png", "condition_combo": 2, "image_filename": "a.png",
            "bin_img": "AAAA", "is_dragndrop_sub_module": false}, "model_options": {}, "children": []})");
    Format::Result<ordered_json> pending_image = model::export_node(image);
    ASSERT_TRUE(pending_image.ok());
    const ordered_json &values = pending_image.value().at("module_window");
    // The path is refreshed from the record, which has none, so the old one goes; the file name
    // and bytes below stay as they came.
    EXPECT_EQ(values.at("image_path"), "");
    EXPECT_EQ(values.at("image_filename"), "a.png");
    EXPECT_EQ(values.at("bin_img"), "AAAA");
    // The value 2 comes from the pending record; a fresh Image would write 0.
    EXPECT_EQ(values.at("condition_combo"), 2);

    // Once the type changed, a fresh record with the defaults of the new type.
    image.record.type = ModuleType::Sleep;
    // Nothing of the pending record is left: the id is the node's own 0 instead of 3, and the
    // title is "Module" instead of "T".
    EXPECT_EQ(exported(image), text_of(R"({"id": 0, "window_title": "Module", "module_window": {"module_name":
        "Sleep", "posx": 0, "posy": 0, "type_combo": 6, "sleep_spinbox": 1.0}, "model_options": {},
        "children": []})"));
}
