/*
 * Tests how a saved JSON record becomes a tree of modules under a Node, and how such a tree is
 * written back. The small builders make records in memory, the tests change one detail, and
 * model::load_node either fills the Node or refuses the record. A fast load leaves the panel
 * values in the record's pending part, where effective_value and export_node read them until
 * model::apply_pending moves them over. Embedded pictures go into a temporary folder as files
 * under fresh names, either through load_node or in two steps, StagedPictures::stage and then
 * place. Many checks depend on what earlier steps left in the same Node or folder, so the order of
 * the blocks within a test matters.
 */
#include "FormatTestSupport.h"
#include "ModelTestSupport.h"
#include "format/Base64.h"
#include "format/ModelFileCodec.h"
#include "model/PictureFiles.h"
#include "model/RecordExport.h"
#include "model/RecordImport.h"
#include "model/StagedPictures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>

using model::ModuleType;
using model_test::entries_of;
using model_test::set_values;
using model_test::text_of;
using nlohmann::ordered_json;

namespace {

// Parses into ordered_json so that keys stay as written in the text; a test of the variables'
// order relies on this. Text that is not JSON throws, which fails the calling test.
ordered_json parsed(const char *json)
{
    return ordered_json::parse(json);
}

// A record of a type with its values, no children.
ordered_json record_of(const char *module_name, int type, ordered_json values = ordered_json::object())
{
    // These defaults suffice for a plain module. The type goes in as an integer, the form that
    // load_node requires.
    ordered_json module_window{{"module_name", module_name}, {"posx", 0}, {"posy", 0}, {"type_combo", type}};
    // Assigning by key lets a caller replace a default as well as add a value: {{"posx", "10"}}
    // turns the integer 0 into a text, and {{"type_combo", 6.5}} replaces the type argument.
    for (const auto &[key, value] : values.items())
        module_window[key] = value;
    // The title is there because an Image without one is refused. A test that needs a missing or
    // odd title changes it afterwards.
    return {{"id", 0}, {"window_title", "T"}, {"module_window", module_window},
            {"model_options", ordered_json::object()}, {"children", ordered_json::array()}};
}

// The flag sits inside module_window among the values, not at the top of the record. Only a child
// of a Drag'n'Drop may carry it; elsewhere the load is refused.
ordered_json sub_module(const char *module_name, int type)
{
    ordered_json record = record_of(module_name, type, {{"is_dragndrop_sub_module", true}});
    return record;
}

// Builds a chain from the innermost record outwards, wrapping the result in a new parent at each
// turn. The depth counts the levels below the top, so nested(0) is a single record and nested(3)
// holds four.
ordered_json nested(int depth)
{
    ordered_json record = record_of("Sleep", 6);
    for (int i = 0; i < depth; ++i) {
        ordered_json parent = record_of("Sleep", 6);
        // Moving avoids copying the whole chain at each level. The moved-from record is given a
        // new value on the next line before it is read again.
        parent["children"].push_back(std::move(record));
        record = std::move(parent);
    }
    return record;
}

// Tests without embedded pictures pass an empty QString as the folder. Fields not set here, such
// as checked, keep their defaults.
model::ImportOptions fast_with_pictures(const QString &folder)
{
    model::ImportOptions options;
    options.load_pictures = true;
    options.fast_load = true;
    options.pictures_folder = folder;
    return options;
}

// One refused record with the words that name it when an expectation fails.
struct FailureRow
{
    const char *what;
    ordered_json record;
};

} // namespace

// The check has to cover the whole record before anything is built: a fault found halfway would
// leave a partly filled Node or a stray picture. Both load modes are tried, since a fast load
// postpones work but must not postpone the refusal.
TEST(RecordImport, MalformedRecordsFailCleanlyAndChangeNothing)
{
    // Each record below starts from a loadable form and gets one fault, so that a refusal can be
    // traced to that fault.
    ordered_json no_window = record_of("Image", 0);
    no_window.erase("module_window");
    ordered_json no_name = record_of("Image", 0);
    no_name["module_window"].erase("module_name");
    ordered_json name_not_text = record_of("Image", 0);
    name_not_text["module_window"]["module_name"] = 5;
    ordered_json no_type = record_of("Image", 0);
    no_type["module_window"].erase("type_combo");
    ordered_json no_children = record_of("Image", 0);
    no_children.erase("children");
    ordered_json children_not_list = record_of("Image", 0);
    children_not_list["children"] = ordered_json::object();
    ordered_json child_not_object = record_of("Image", 0);
    child_not_object["children"].push_back(5);
    ordered_json child_without_window = record_of("Image", 0);
    // The child list is an array, so the two pairs are appended as one object with two keys. That
    // object lacks nothing but what a child needs most, its module_window.
    child_without_window["children"].push_back({{"window_title", "x"}, {"children", ordered_json::array()}});
    ordered_json no_title = record_of("Image", 0);
    no_title.erase("window_title");
    ordered_json title_not_text = record_of("Image", 0);
    title_not_text["window_title"] = 3;
    // A Drag'n'Drop needs its two flagged children first. The next three records break that rule
    // by count, by a missing flag and by a type, and the fourth puts a flagged child under an
    // Image.
    ordered_json one_sub_module = record_of("Drag'n'Drop", 2);
    one_sub_module["children"].push_back(sub_module("Image", 0));
    ordered_json unflagged_pair = record_of("Drag'n'Drop", 2);
    // A braced list of objects becomes a JSON array. It would become an object only if each
    // element were a pair starting with a text.
    unflagged_pair["children"] = {record_of("Image", 0), record_of("Coordinates", 1)};
    ordered_json sub_module_type = record_of("Drag'n'Drop", 2);
    sub_module_type["children"] = {sub_module("Sleep", 6), sub_module("Image", 0)};
    ordered_json stray_sub_module = record_of("Image", 0);
    stray_sub_module["children"].push_back(sub_module("Image", 0));
    // The same fault as the Repeat row below, one level down, which shows that the check descends
    // into the children.
    ordered_json deep_child_fault = record_of("Image", 0);
    deep_child_fault["children"].push_back(record_of("Repeat", 3, {{"repeat_spinbox", "3"}}));
    ordered_json bad_variables = record_of("Image", 0);
    // The name agrees with the key, so the text in place of a number is the sole fault.
    bad_variables["model_options"] = {{"a", {{"name", "a"}, {"default", "zero"}}}};

    // Positions far out of range are refused here, while spin box values out of range are clamped
    // in the next test. The name with a NUL is built with its length, 7, because a std::string
    // made from the literal alone would end after "a".
    const std::vector<FailureRow> rows{
        {"no module_window", no_window},
        {"no module_name", no_name},
        {"module_name not a text", name_not_text},
        {"no type_combo", no_type},
        {"type_combo outside the type list", record_of("Image", 42)},
        {"no children while children are read", no_children},
        {"children not a list", children_not_list},
        {"a child that is not an object", child_not_object},
        {"a child without module_window", child_without_window},
        {"no window_title for an editable title", no_title},
        {"a window_title that is not a text", title_not_text},
        {"a text for a spin box", record_of("Repeat", 3, {{"repeat_spinbox", "3"}})},
        {"a text for a decimal spin box", record_of("Sleep", 6, {{"sleep_spinbox", "1.5"}})},
        {"a text for a check box", record_of("Repeat", 3, {{"infinite_checkbox", "yes"}})},
        {"a number for the text field", record_of("Keyboard", 5, {{"presskey_field", 12}})},
        {"an array for a combo box", record_of("Image", 0, {{"condition_combo", {1}}})},
        {"a text for a position", record_of("Image", 0, {{"posx", "10"}})},
        {"an x far past any canvas", record_of("Image", 0, {{"posx", 1e20}})},
        {"a y far past any canvas", record_of("Image", 0, {{"posy", 1.2e29}})},
        {"a hugely negative x", record_of("Image", 0, {{"posx", -1e300}})},
        {"a type_combo that is a text", record_of("Sleep", 6, {{"type_combo", "6"}})},
        {"a type_combo that is a fraction", record_of("Sleep", 6, {{"type_combo", 6.5}})},
        {"a sub-module flag that is not a boolean", record_of("Image", 0, {{"is_dragndrop_sub_module", 1}})},
        {"a Drag'n'Drop with one child", one_sub_module},
        {"a Drag'n'Drop whose children are not its sub-modules", unflagged_pair},
        {"a sub-module of a type a sub-module cannot have", sub_module_type},
        {"a sub-module outside a Drag'n'Drop", stray_sub_module},
        {"a fault in a child", deep_child_fault},
        {"variables with a text default", bad_variables},
        {"bin_img that is not Base64", record_of("Image", 0, {{"image_filename", "a.png"}, {"bin_img", "@@@@"}})},
        {"bin_img with a line break", record_of("Image", 0, {{"image_filename", "a.png"}, {"bin_img", "AAAA\nAAAA"}})},
        {"bin_img not a text", record_of("Image", 0, {{"image_filename", "a.png"}, {"bin_img", 12}})},
        {"image_filename ..", record_of("Image", 0, {{"image_filename", ".."}, {"bin_img", "AAAA"}})},
        {"image_filename ending in /", record_of("Image", 0, {{"image_filename", "dir/"}, {"bin_img", "AAAA"}})},
        {"image_filename with NUL",
         record_of("Image", 0, {{"image_filename", std::string("a\0b.png", 7)}, {"bin_img", "AAAA"}})},
        {"image_filename too long", record_of("Image", 0, {{"image_filename", std::string(256, 'x')}, {"bin_img", "AAAA"}})},
        {"image_filename naming the folder of the locks",
         record_of("Image", 0, {{"image_filename", "dir/.tavrel-running"}, {"bin_img", "AAAA"}})},
        {"image_path not a text", record_of("Image", 0, {{"image_path", 7}})},
        {"records nested too deep", nested(model::max_record_depth + 1)},
    };
    // One folder serves all rows and both modes, so a single look at the end tells whether a
    // refused load left anything behind.
    QTemporaryDir folder;
    for (const FailureRow &row : rows) {
        for (bool fast : {false, true}) {
            // A new Node for each load, so that nothing left by an earlier row can hide a change
            // or look like one.
            Node root;
            model::ImportOptions options = fast_with_pictures(folder.path());
            options.fast_load = fast;
            Format::Result<bool> loaded = model::load_node(root, row.record, options);
            EXPECT_FALSE(loaded.ok()) << row.what;
            EXPECT_FALSE(loaded.error().isEmpty()) << row.what;
            EXPECT_TRUE(root.children.empty()) << row.what << ": nothing is built from a refused record";
            // Comparing the export with that of an untouched Node also catches a title, type or
            // value that was set before the refusal, which the child count would miss.
            EXPECT_EQ(text_of(model::export_node(root).value()), text_of(model::export_node(Node()).value()))
                << row.what << ": the module is as it was";
        }
    }
    EXPECT_TRUE(entries_of(folder.path()).isEmpty()) << "no picture is written for a refused record";
    // The other side of the limit: the last row above has one level more than max_record_depth and
    // is refused, this one has exactly that many levels below the top and loads.
    Node deepest;
    EXPECT_TRUE(model::load_node(deepest, nested(model::max_record_depth), {}).ok()) << "the deepest nesting allowed";
}

// Numbers of the wrong size or kind are adapted rather than refused, in contrast to texts and
// arrays, which the previous test sees rejected for the same widgets.
TEST(RecordImport, ValuesAreConvertedAsTheirWidgetsTakeThem)
{
    // The name is the key looked up after the load. The expected value carries its JSON type too,
    // so 2.0 and 2 are different expectations.
    struct Row
    {
        const char *what;
        ordered_json record;
        const char *name;
        ordered_json expected;
    };
    // The rows cover limits, such as 150 becoming 99 and -20000 becoming -9999.0, and conversions,
    // such as 3.9 cut to 3 rather than rounded to 4.
    const std::vector<Row> rows{
        {"a Repeat count above the maximum", record_of("Repeat", 3, {{"repeat_spinbox", 150}}), "repeat_spinbox", 99},
        {"a decimal count is truncated", record_of("Repeat", 3, {{"repeat_spinbox", 3.9}}), "repeat_spinbox", 3},
        {"a negative X is clamped", record_of("Coordinates", 1, {{"XCoord_spinbox", -5.5}}), "XCoord_spinbox", 0},
        {"a number is a check box's truth", record_of("Repeat", 3, {{"infinite_checkbox", 2}}), "infinite_checkbox",
         true},
        {"zero is false", record_of("Repeat", 3, {{"infinite_checkbox", 0.0}}), "infinite_checkbox", false},
        {"an integer Sleep becomes a double", record_of("Sleep", 6, {{"sleep_spinbox", 2}}), "sleep_spinbox", 2.0},
        {"Sleep keeps two decimals", record_of("Sleep", 6, {{"sleep_spinbox", 1.234}}), "sleep_spinbox", 1.23},
        {"a comparison value is clamped", record_of("Variables Actions", 8, {{"cond_var_input", -20000}}),
         "cond_var_input", -9999.0},
        {"an index past a fixed list selects nothing", record_of("Variables Actions", 8, {{"cond_var_combo", 9}}),
         "cond_var_combo", -1},
        {"a GOTO target", record_of("GOTO", 7, {{"goto_spinbox", 12}}), "goto_spinbox", 12},
    };
    for (const Row &row : rows) {
        Node root;
        // With default options the values are in value() right after the load; a fast load would
        // leave panel values pending.
        ASSERT_TRUE(model::load_node(root, row.record, {}).ok()) << row.what;
        EXPECT_EQ(root.record.value(row.name), row.expected) << row.what;
        // JSON comparison treats an integer and a double of equal size as equal, so the line above
        // would pass for 2 against 2.0. The type check makes sure that a Sleep time is stored as a
        // double and a count as an integer.
        EXPECT_EQ(root.record.value(row.name).type(), row.expected.type()) << row.what;
    }
}

// The number 2.0 equals the index of Drag'n'Drop and still is refused: the JSON type counts, not
// the numeric value.
TEST(RecordImport, ATypeThatIsNotAnIntegerIsRefusedAndKeepsTheCurrentType)
{
    for (const ordered_json &type : {ordered_json(2.0), ordered_json("2"), ordered_json(nullptr)}) {
        Node root;
        // Set before the load, so that a type which was reset or taken from the record would show
        // up as something other than Sleep.
        root.record.type = ModuleType::Sleep;
        ordered_json record = record_of("Drag'n'Drop", 0);
        // Replaces the integer that record_of put there, so the 0 passed above plays no part.
        record["module_window"]["type_combo"] = type;
        ASSERT_FALSE(model::load_node(root, record, {}).ok()) << type.dump();
        EXPECT_EQ(root.record.type, ModuleType::Sleep) << type.dump();
        EXPECT_TRUE(root.children.empty()) << type.dump();
    }
}

TEST(RecordImport, TitlesFollowTheTypeAndVariablesArriveFirst)
{
    Node repeat;
    ordered_json record = record_of("Repeat", 3);
    // The same omission is refused for an Image; a Repeat shows a title made from its type
    // instead.
    record.erase("window_title");
    ASSERT_TRUE(model::load_node(repeat, record, {}).ok()) << "a Repeat needs no title";
    EXPECT_EQ(repeat.record.shown_title(), "Module Repeat");

    Node root;
    ordered_json titled = record_of("Image", 0);
    // The escapes are the UTF-8 bytes of a check mark, so the title must pass through the load
    // byte for byte.
    titled["window_title"] = "Find \xe2\x9c\x93";
    // The variables stand as b, then a. Finding b at the front afterwards shows that the record's
    // order is kept and not sorted by name.
    titled["model_options"] = parsed(R"({"b": {"name": "b", "default": 1.0}, "a": {"name": "a", "default": 2.0}})");
    ASSERT_TRUE(model::load_node(root, titled, {}).ok());
    EXPECT_EQ(root.record.title, "Find \xe2\x9c\x93");
    EXPECT_EQ(root.record.variables.list().front().name, "b");

    ordered_json empty_title = record_of("Image", 0);
    empty_title["window_title"] = "";
    // Loads into the same root a second time, so the title from the load above is the one that
    // must remain.
    ASSERT_TRUE(model::load_node(root, empty_title, {}).ok());
    EXPECT_EQ(root.record.title, "Find \xe2\x9c\x93") << "an empty title changes nothing";
}

TEST(RecordImport, ADragnDropRecordFillsItsPairAndAddsTheRest)
{
    ordered_json record = record_of("Drag'n'Drop", 2);
    ordered_json from = sub_module("Image", 0);
    from["module_window"]["x_offset_spinbox"] = 7;
    ordered_json to = sub_module("Coordinates", 1);
    to["module_window"]["XCoord_spinbox"] = 300;
    ordered_json extra = record_of("Sleep", 6);
    // Four children: the pair, one more flagged child and a plain Sleep. The third has no place in
    // a Drag'n'Drop and is left out, while the Sleep is added after the pair.
    record["children"] = {from, to, sub_module("Image", 0), extra};

    Node root;
    root.record.options_built = true;
    // A child from before the load, to show that the record's children replace those already
    // there. Its reference is not used after load_node, which removes the child.
    Node &old_child = model::make_child_node(root, {});
    old_child.record.type = ModuleType::Keyboard;
    ASSERT_TRUE(model::load_node(root, record, fast_with_pictures(QString())).ok());
    ASSERT_EQ(root.children.size(), 3u) << "the old child goes; the pair and the Sleep stay";
    EXPECT_TRUE(root.children[0]->record.is_dragndrop_sub_module);
    EXPECT_TRUE(root.children[1]->record.is_dragndrop_sub_module);
    // The pair keeps the titles of a Drag'n'Drop; the title "T" that the record gives this child
    // is not taken.
    EXPECT_EQ(root.children[0]->record.title, "Drag From");
    EXPECT_EQ(root.children[1]->record.type, ModuleType::Coordinates);
    // X of a Coordinates module is set at once even in a fast load, whereas the offset on the next
    // line is still pending and is found through effective_value.
    EXPECT_EQ(root.children[1]->record.value("XCoord_spinbox"), 300);
    EXPECT_EQ(root.children[0]->record.effective_value("x_offset_spinbox"), 7) << "a pending value runs meanwhile";
    EXPECT_EQ(root.children[2]->record.type, ModuleType::Sleep);
    EXPECT_FALSE(root.children[2]->record.is_dragndrop_sub_module);
    // The children are already built as Nodes, so the pending part keeps the key with an empty
    // list and holds no second copy of them.
    EXPECT_EQ(root.record.pending->at("children"), ordered_json::array());

    // Leaving Drag'n'Drop drops the pair and keeps the rest.
    ASSERT_TRUE(model::load_node(root, record_of("Sleep", 6), {false, true, false, false, {}}).ok());
    // The Sleep stays although the new record has an empty child list, so this load removes just
    // the two flagged children: three minus two leaves one.
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ(root.children[0]->record.type, ModuleType::Sleep);
}

// Follows a pending record through its whole life: load, a run that reads it, an edit, and
// apply_pending, once with the type unchanged and once with it changed.
TEST(RecordImport, PendingRecordWaitsForThePanelsAndKeepsLaterEdits)
{
    ordered_json record = record_of("Coordinates", 1,
                                    {{"XCoord_spinbox", 120}, {"YCoord_spinbox", 45}, {"coords_trigger_checkbox", false},
                                     {"scroll_direction", 1}, {"nb_scroll_spinbox", 4}});
    record["window_title"] = "Saved";
    Node root;
    ASSERT_TRUE(model::load_node(root, record, fast_with_pictures(QString())).ok());
    EXPECT_EQ(root.record.value("XCoord_spinbox"), 120) << "X and Y at once";
    EXPECT_EQ(root.record.value("YCoord_spinbox"), 45);
    // value() shows what the module itself holds, still the default 0, while effective_value looks
    // at the pending record first and finds 4.
    EXPECT_EQ(root.record.value("nb_scroll_spinbox"), 0) << "the panel values wait";
    EXPECT_EQ(root.record.effective_value("nb_scroll_spinbox"), 4) << "a run reads the pending value";
    EXPECT_EQ(root.record.effective_value("coords_trigger_checkbox"), false);
    EXPECT_EQ(root.record.title, "Saved");

    set_values(root.record, {{"XCoord_spinbox", 999}}); // edited before the options are first shown
    // Stands for the panels having been built, the state in which apply_pending is called here.
    root.record.options_built = true;
    model::ImportHooks hooks;
    Format::Result<bool> applied = model::apply_pending(root, hooks);
    ASSERT_TRUE(applied.ok());
    // The result has two levels: ok() tells that nothing failed, and the bool inside tells whether
    // the pending values were applied. A dropped record is ok() with false.
    EXPECT_TRUE(applied.value());
    EXPECT_FALSE(root.record.pending.has_value());
    // The pending record still says 120 for X. Since the load had already set X, applying must not
    // write it again, or the 999 typed meanwhile would be lost.
    EXPECT_EQ(root.record.value("XCoord_spinbox"), 999) << "the edit survives";
    EXPECT_EQ(root.record.value("nb_scroll_spinbox"), 4);
    EXPECT_EQ(root.record.value("scroll_direction"), 1);
    EXPECT_EQ(root.record.value("coords_trigger_checkbox"), false);
    EXPECT_EQ(root.record.title, "Saved") << "the saved title survives";

    // A record whose module changed type meanwhile is dropped.
    Node changed;
    ASSERT_TRUE(model::load_node(changed, record, fast_with_pictures(QString())).ok());
    // The pending values belong to a Coordinates module, so they have no meaning for an Image and
    // must not reach it.
    changed.record.type = ModuleType::Image;
    changed.record.options_built = true;
    Format::Result<bool> dropped = model::apply_pending(changed, hooks);
    ASSERT_TRUE(dropped.ok());
    EXPECT_FALSE(dropped.value());
    EXPECT_FALSE(changed.record.pending.has_value());
    // With the pending record gone, effective_value falls back to the module's own value, which is
    // still 0.
    EXPECT_EQ(changed.record.effective_value("nb_scroll_spinbox"), 0);
}

// The panels are not built here, so the export has to merge the pending values with what the load
// already did, namely writing the picture to the folder.
TEST(RecordImport, ASaveBeforeTheOptionsWritesThePendingValuesAndThePicture)
{
    QTemporaryDir folder;
    const QByteArray bytes = model_test::png_bytes();
    const std::string encoded = Format::Base64::encode(bytes, Format::Base64::Alphabet::Standard).toStdString();
    // image_path is empty, so the picture can come only from bin_img. The load decodes it into a
    // file and sets image_path to that file.
    ordered_json record = record_of("Image", 0,
                                    {{"image_path", ""}, {"condition_combo", 3}, {"precision_slider", 71},
                                     {"precision_spinbox", 0.71}, {"image_filename", "pic.png"}, {"bin_img", encoded}});
    Node root;
    ASSERT_TRUE(model::load_node(root, record, fast_with_pictures(folder.path())).ok());
    ASSERT_TRUE(root.record.image_path.has_value());
    Format::Result<ordered_json> saved = model::export_node(root, {true, true, nullptr});
    ASSERT_TRUE(saved.ok());
    const ordered_json &values = saved.value().at("module_window");
    EXPECT_EQ(values.at("condition_combo"), 3);
    EXPECT_EQ(values.at("precision_spinbox"), 0.71);
    EXPECT_EQ(values.at("bin_img"), encoded);
    // The saved name is that of the written copy. The pending record still says "pic.png", so the
    // export must prefer the actual file over the pending text.
    EXPECT_EQ(values.at("image_filename"), QFileInfo(QString::fromStdString(*root.record.image_path)).fileName().toStdString());
}

// The blocks share one temporary place and run in order. Each leaves the folder in the state the
// next one expects, so moving or removing a block can break a later check on the folder's
// contents.
TEST(RecordImport, PicturesStayInsideThePicturesFolder)
{
    QTemporaryDir place;
    const QString folder = QDir(place.path()).filePath("save");
    // A sibling of the save folder, so that "../outside" reaches it from there.
    const QString outside = QDir(place.path()).filePath("outside");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(outside));
    const QByteArray bytes = model_test::png_bytes();
    const std::string encoded = Format::Base64::encode(bytes, Format::Base64::Alphabet::Standard).toStdString();
    const QString foreign = QDir(outside).filePath("foreign.png");
    model_test::write_file(foreign, "not ours");

    {
        SCOPED_TRACE("a name with ../ writes nothing outside the folder, nor under its name: the copy is in it");
        Node root;
        ASSERT_TRUE(model::load_node(root, record_of("Image", 0, {{"image_filename", "../escape.png"}, {"bin_img", encoded}}),
                                     fast_with_pictures(folder))
                        .ok());
        // This is where "../escape.png" would lead from the folder. The next check covers the name
        // with its directories cut off, which is not used either.
        EXPECT_FALSE(QFile::exists(QDir(place.path()).filePath("escape.png")));
        EXPECT_FALSE(QFile::exists(QDir(folder).filePath("escape.png")));
        const QString copy = QString::fromStdString(root.record.image_path.value());
        EXPECT_EQ(QFileInfo(copy).absolutePath(), QFileInfo(folder).absoluteFilePath());
        EXPECT_TRUE(model::PictureFiles::is_copy_name(QFileInfo(copy).fileName())) << copy.toStdString();
        EXPECT_TRUE(copy.endsWith(".png"));
        EXPECT_EQ(model_test::read_file(copy), bytes);
        // The next block expects an empty folder, so the copy goes and the folder is made anew.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }
    {
        SCOPED_TRACE("an image_path outside the folder is passed over");
        Node root;
        ASSERT_TRUE(model::load_node(root, record_of("Image", 0, {{"image_path", foreign.toStdString()}}),
                                     fast_with_pictures(folder))
                        .ok());
        // The load succeeds without a picture: a path outside the folder is skipped, not treated
        // as a fault that refuses the record.
        EXPECT_FALSE(root.record.image_path.has_value());
        // This text begins with the folder's own path, so comparing beginnings would take it for a
        // path inside. The dots must be resolved first.
        const QString dotted = folder + "/../outside/foreign.png";
        ASSERT_TRUE(model::load_node(root, record_of("Image", 0, {{"image_path", dotted.toStdString()}}),
                                     fast_with_pictures(folder))
                        .ok());
        EXPECT_FALSE(root.record.image_path.has_value());
        EXPECT_TRUE(entries_of(folder).isEmpty());
    }
    {
        SCOPED_TRACE("a link in the folder to a file outside is passed over");
        const QString link = QDir(folder).filePath("link.png");
        // The link's own path lies in the folder, so the decision must rest on where the link
        // leads.
        ASSERT_TRUE(QFile::link(foreign, link));
        Node root;
        ASSERT_TRUE(model::load_node(root, record_of("Image", 0, {{"image_path", link.toStdString()}}),
                                     fast_with_pictures(folder))
                        .ok());
        EXPECT_FALSE(root.record.image_path.has_value());
        // Removes the link itself and leaves foreign.png, which a later block still expects to
        // find.
        QFile::remove(link);
    }
    {
        SCOPED_TRACE("a dangling link named like the picture stays as it is, its target never created");
        const QString target = QDir(outside).filePath("created.png");
        const QString link = QDir(folder).filePath("pic.png");
        // The target does not exist, so QFile::exists on the link answers false, as for a free
        // name. Opening that name for writing would create the target outside the folder.
        ASSERT_TRUE(QFile::link(target, link));
        Node root;
        ASSERT_TRUE(model::load_node(root, record_of("Image", 0, {{"image_filename", "pic.png"}, {"bin_img", encoded}}),
                                     fast_with_pictures(folder))
                        .ok());
        EXPECT_FALSE(QFile::exists(target));
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), target);
        EXPECT_EQ(model_test::read_file(QString::fromStdString(root.record.image_path.value())), bytes);
        // The full listing also catches a file written outside under some other name.
        EXPECT_EQ(entries_of(outside), QStringList{"foreign.png"});
    }
    {
        SCOPED_TRACE("an embedded picture and its own path in the folder: one copy, nothing under its name");
        // The folder is removed and not made again, so the load has to create it. This also clears
        // the link and the copy left by the block above.
        QDir(folder).removeRecursively();
        // The path names a file that does not exist, as happens when a model is moved to another
        // place. The embedded bytes must then supply the picture.
        const QString named = QDir(folder).filePath("F.png");
        Node root;
        ASSERT_TRUE(model::load_node(root,
                                     record_of("Image", 0, {{"image_path", named.toStdString()},
                                                            {"image_filename", "F.png"}, {"bin_img", encoded}}),
                                     fast_with_pictures(folder))
                        .ok());
        const QStringList names = entries_of(folder);
        ASSERT_EQ(names.size(), 1) << names.join(' ').toStdString();
        EXPECT_FALSE(names.contains("F.png"));
        const QString copy = QString::fromStdString(root.record.image_path.value());
        EXPECT_NE(QFileInfo(copy).fileName(), "F.png");
        EXPECT_EQ(model_test::read_file(copy), bytes);
    }
    {
        SCOPED_TRACE("without pictures the module's picture is left alone");
        Node root;
        // A picture set before the load, so that either clearing it or replacing it with x.png
        // would be noticed.
        root.record.image_path = "/kept.png";
        model::ImportOptions options = fast_with_pictures(folder);
        options.load_pictures = false;
        ASSERT_TRUE(model::load_node(root, record_of("Image", 0, {{"image_filename", "x.png"}, {"bin_img", encoded}}),
                                     options)
                        .ok());
        EXPECT_EQ(root.record.image_path, "/kept.png");
    }
}

TEST(RecordImport, AStagedPictureIsTheOneItsLoadWrote)
{
    QTemporaryDir place;
    const QString folder = QDir(place.path()).filePath("save");
    const QString named = QDir(folder).filePath("a.png");
    // Gives the records the same path and file name and differs just in the bytes, so a mix-up
    // shows in the contents. Short texts serve as pictures.
    const auto image = [&](const QByteArray &bytes) {
        return record_of("Image", 0,
                         {{"image_path", named.toStdString()}, {"image_filename", "a.png"},
                          {"bin_img", Format::Base64::encode(bytes, Format::Base64::Alphabet::Standard).toStdString()}});
    };
    // Works on its own copy of the record, because stage changes the record: image_path is
    // rewritten to the path of the copy.
    const auto staged_picture = [&](ordered_json record) -> QByteArray {
        auto staged = model::StagedPictures::stage(record, folder);
        EXPECT_TRUE(staged.ok()) << staged.error().toStdString();
        // ASSERT_TRUE returns without a value and cannot be used in a lambda that returns bytes,
        // so the failure is reported above and the lambda left by hand.
        if (!staged.ok())
            return {};
        const auto placed = staged.value()->place();
        EXPECT_TRUE(placed.ok()) << placed.error().toStdString();
        // Read after place, when the copy stands under its final name and its bytes can be
        // compared. A record that got no picture has something other than a text here.
        const ordered_json &path = record["module_window"]["image_path"];
        return path.is_string() ? model_test::read_file(QString::fromStdString(path.get<std::string>()))
                                : QByteArray("no picture");
    };

    // Two models that both name their picture a.png, loaded one after the other: each module
    // holds its own model's picture, not the one that stood in the folder under that name.
    EXPECT_EQ(staged_picture(image("first model's")), "first model's");
    EXPECT_FALSE(QFileInfo::exists(named)) << "nothing is written under the record's name";
    EXPECT_EQ(staged_picture(image("second model's")), "second model's");
    EXPECT_FALSE(QFileInfo::exists(named));

    // A record that only names a picture of the folder, which its load did not write, gets none.
    EXPECT_EQ(staged_picture(record_of("Image", 0, {{"image_path", named.toStdString()}})), "no picture");
}

// Two loads of one program or of two, into one pictures folder, whose records name their
// pictures alike and as files of the user's there: each puts only copies of its own there,
// under fresh names, whatever order they are staged and placed in; the user's file and
// folder of those names stay. A copy that cannot be put in place takes the others back.
TEST(RecordImport, LoadsIntoOneFolderPlaceOnlyCopiesOfTheirOwn)
{
    // Here the record has no image_path at all, just a file name and the bytes.
    const auto image = [](const char *file, const std::string &bytes) {
        return record_of("Image", 0,
                         {{"image_filename", file},
                          {"bin_img", Format::Base64::encode(QByteArray::fromStdString(bytes),
                                                             Format::Base64::Alphabet::Standard)
                                          .toStdString()}});
    };
    const char *const name_of[2] = {"first", "second"};
    // The pictures sit in children of a Sleep, so staging must find them below the top. Both loads
    // use q.png and z.png, and the bytes tell whose picture it is, as in "first's q".
    const auto records_of = [&](int load) {
        ordered_json record = record_of("Sleep", 6);
        record["children"].push_back(image("q.png", std::string(name_of[load]) + "'s q"));
        record["children"].push_back(image("z.png", std::string(name_of[load]) + "'s z"));
        return record;
    };
    // The order of the steps: stage the first, stage the second, place one, place the other.
    for (const bool second_placed_first : {false, true}) {
        SCOPED_TRACE(second_placed_first ? "the second placed first" : "in order");
        QTemporaryDir place;
        const QString folder = QDir(place.path()).filePath("save");
        // Makes the save folder and, within it, a folder called z.png, so that one name is taken
        // by a directory and the other, below, by a file.
        ASSERT_TRUE(QDir().mkpath(QDir(folder).filePath("z.png")));
        model_test::write_file(QDir(folder).filePath("q.png"), "user's q");

        ordered_json records[2] = {records_of(0), records_of(1)};
        // Held through pointers so that both stay alive from staging until they are released
        // together below; the two loads thus overlap.
        std::unique_ptr<model::StagedPictures> loads[2];
        for (int load = 0; load < 2; ++load) {
            // Both are staged before either is placed, so the second must choose its names while
            // the first one's copies are not yet in place.
            auto staged = model::StagedPictures::stage(records[load], folder);
            ASSERT_TRUE(staged.ok()) << staged.error().toStdString();
            loads[load] = std::move(staged).value();
        }
        for (const int load : second_placed_first ? std::vector<int>{1, 0} : std::vector<int>{0, 1}) {
            const Format::Result<bool> placed = loads[load]->place();
            ASSERT_TRUE(placed.ok()) << placed.error().toStdString();
        }

        // Starts with the names that stand there anyway and takes in each copy as it is met. The
        // set thus detects a clash with the user's names as well as one between the two loads.
        QSet<QString> expected{"q.png", "z.png", model::PictureFiles::lock_folder_name()};
        for (int load = 0; load < 2; ++load) {
            SCOPED_TRACE(name_of[load]);
            for (const QString &name : loads[load]->placed()) {
                EXPECT_TRUE(model::PictureFiles::is_copy_name(name)) << name.toStdString();
                EXPECT_FALSE(expected.contains(name)) << "a name of its own";
                expected.insert(name);
            }
            for (int picture = 0; picture < 2; ++picture) {
                const ordered_json &copy = records[load]["children"][picture]["module_window"]["image_path"];
                ASSERT_TRUE(copy.is_string());
                // Follows the path in the record rather than the list of placed names, so it
                // proves that each module points to the bytes of its own load.
                EXPECT_EQ(model_test::read_file(QString::fromStdString(copy.get<std::string>())),
                          QByteArray(name_of[load]) + (picture == 0 ? "'s q" : "'s z"));
            }
        }
        EXPECT_EQ(model_test::read_file(QDir(folder).filePath("q.png")), "user's q");
        EXPECT_TRUE(QFileInfo(QDir(folder).filePath("z.png")).isDir());
        // Both loads are released before the folder is listed: placed copies must outlast the
        // object that placed them, and nothing temporary may remain.
        loads[0].reset();
        loads[1].reset();
        // A QSet has no fixed order, so the names are sorted before they are compared with the
        // listing. Seven are expected: the user's two, the folder of the locks and four copies.
        QStringList left(expected.begin(), expected.end());
        left.sort();
        EXPECT_EQ(entries_of(folder).join(' ').toStdString(), left.join(' ').toStdString());
    }

    {
        SCOPED_TRACE("a copy whose name is taken when it is put in place");
        QTemporaryDir place;
        const QString folder = QDir(place.path()).filePath("save");
        ordered_json record = records_of(0);
        auto staged = model::StagedPictures::stage(record, folder);
        ASSERT_TRUE(staged.ok()) << staged.error().toStdString();
        // The copy placed last, so that the other is placed before and must go back.
        QString taken;
        for (const ordered_json &child : record["children"]) {
            const QString path = QString::fromStdString(child["module_window"]["image_path"].get<std::string>());
            // Keeps the greatest path in QString order. The test relies on copies being placed in
            // that order; otherwise the other copy would not be in place yet when the clash comes.
            taken = std::max(taken, path);
        }
        model_test::write_file(taken, "come meanwhile");
        // Listed after the foreign file is written and right before place, so the comparison below
        // shows exactly what the failed call left changed.
        const QStringList before = entries_of(folder);
        const Format::Result<bool> placed = staged.value()->place();
        EXPECT_FALSE(placed.ok());
        EXPECT_TRUE(placed.error().contains(QFileInfo(taken).fileName())) << placed.error().toStdString();
        EXPECT_EQ(entries_of(folder), before) << "the copy placed before it went back";
        // The file that took the name must be neither overwritten nor removed when the other copy
        // is taken back.
        EXPECT_EQ(model_test::read_file(taken), "come meanwhile");
    }
}

// Exports a tree, sends it through the encoded file form, loads it fast, exports it again and
// compares the two exports. The second export is made while panel values are still pending, so
// those must be written as faithfully as applied ones.
TEST(RecordImport, RoundTripThroughTheModelFileCodec)
{
    QTemporaryDir place;
    const QString folder = QDir(place.path()).filePath("save");
    QDir().mkpath(folder);
    const QByteArray bytes = model_test::png_bytes();
    const QString picture = QDir(folder).filePath("original.png");
    model_test::write_file(picture, bytes);

    // One module of each type, a Drag'n'Drop pair, variables and an expanded parent.
    Node root;
    // z is set before a, so the order of the variables after the round trip can be told from a
    // sorted one.
    root.record.variables.set("z", 3);
    root.record.variables.set("a", 12.5);
    root.record.options_built = true;
    root.record.image_path = picture.toStdString();
    root.record.extra_height = 140;
    // The first child stands directly under the root, so the root's panels pushed it down.
    root.record.position = {20, 0};
    set_values(root.record, {{"condition_combo", 1}, {"precision_spinbox", 0.57}});
    // Seven types. The root stays an Image and the Drag'n'Drop is added below, because it needs
    // its pair.
    const ModuleType types[] = {ModuleType::Coordinates, ModuleType::Repeat, ModuleType::BreakRepeat,
                                ModuleType::Keyboard,    ModuleType::Sleep,  ModuleType::Goto,
                                ModuleType::VariablesActions};
    int x = 0;
    for (ModuleType type : types) {
        // The children stand side by side at x 260, 520 and so on up to 1820, all at y 400. That y
        // matters for the check of posy at the end.
        Node &child = model_test::child_at(root, x += 260, 400);
        child.record.type = type;
        child.record.title = "Module \xf0\x9f\x98\x80";
    }
    // The indexes follow the order of the types above: 3 is the Keyboard and 1 the Repeat. The
    // panels of this child count as built, unlike those of the other children.
    Node &keyboard = *root.children[3];
    keyboard.record.options_built = true;
    set_values(keyboard.record, {{"presskey_field", "typed \xc3\xa9"}, {"hotkey_selector3", 68}});
    set_values(root.children[1]->record, {{"repeat_var_combo", 2}, {"repeat_spinbox", 12}});
    Node &drag = model_test::child_at(root, x += 260, 400);
    drag.record.type = ModuleType::DragnDrop;
    model::make_child_node(drag, {false, true, 250, -2, "Drag From"});
    // The second half of the pair is turned into a Coordinates module through the reference that
    // make_child_node returns.
    model::make_child_node(drag, {false, true, 250, -2, "Drop To"}).record.type = ModuleType::Coordinates;
    root.update_ids();

    // Ids, picture paths and picture file names may differ; a loaded module that waits for
    // its panels writes its path as "".
    auto strip_names = [](ordered_json record) {
        // An explicit stack of pointers walks the tree. The record is the lambda's own copy, so
        // the exports that are compared again below stay whole.
        std::vector<ordered_json *> stack{&record};
        while (!stack.empty()) {
            ordered_json *at = stack.back();
            stack.pop_back();
            // Erased before references to other members are taken: ordered_json keeps an object's
            // members in a vector, and erasing one moves those after it.
            at->erase("id");
            ordered_json &values = (*at)["module_window"];
            if (values.contains("image_path"))
                values["image_path"] = "<picture>";
            if (values.contains("image_filename"))
                values["image_filename"] = "<name>";
            for (ordered_json &child : (*at)["children"])
                stack.push_back(&child);
        }
        return record;
    };

    Format::Result<ordered_json> first = model::export_node(root, {true, true, nullptr});
    ASSERT_TRUE(first.ok());
    // Going through the codec means that the load gets what a reader of the file would get,
    // including the texts with bytes outside ASCII.
    Format::Result<QByteArray> file = Format::ModelFileCodec::encode(first.value(), format_test::test_key());
    ASSERT_TRUE(file.ok());
    Format::Result<ordered_json> read = Format::ModelFileCodec::decode(file.value(), format_test::test_key());
    ASSERT_TRUE(read.ok());

    Node loaded;
    ASSERT_TRUE(model::load_node(loaded, read.value(), fast_with_pictures(folder)).ok());
    loaded.update_ids();
    // The root, seven plain children, the Drag'n'Drop and its pair: 1 + 7 + 1 + 2 = 11.
    EXPECT_EQ(model::count_records(read.value()), 11);
    Format::Result<ordered_json> second = model::export_node(loaded, {true, true, nullptr});
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(text_of(strip_names(second.value())), text_of(strip_names(first.value())));
    // Compared on its own so that the picture has its own check, since the path and the file name
    // are masked in the comparison above.
    EXPECT_EQ(second.value()["module_window"]["bin_img"], first.value()["module_window"]["bin_img"]);
    EXPECT_EQ(model_test::read_file(QString::fromStdString(loaded.record.image_path.value())), bytes);
    // The child stands at y 400 and the root's panels add a height of 140, so the export writes
    // 400 - 140 = 260.
    EXPECT_EQ(first.value()["children"][0]["module_window"]["posy"], 260) << "written as if the root were closed";
    EXPECT_EQ(loaded.record.variables.list().front().name, "z");
}

// A fast load keeps each module's own record pending, children left out, in the record's
// key order; a record already checked by the caller loads the same without a second check.
TEST(RecordImport, PendingRecordsHoldEachModulesOwnKeysInTheirOrder)
{
    ordered_json record = nested(3);
    // "children" before the other keys at the top: its place is kept.
    ordered_json reordered = ordered_json::object();
    // Building the object key by key fixes the order: children first, then id, window_title,
    // module_window and model_options as record_of wrote them.
    reordered["children"] = record["children"];
    for (auto item = record.begin(); item != record.end(); ++item) {
        if (item.key() != "children")
            reordered[item.key()] = item.value();
    }
    for (const bool checked : {false, true}) {
        SCOPED_TRACE(checked);
        model::ImportOptions options = fast_with_pictures(QString());
        options.checked = checked;
        Node root;
        ASSERT_TRUE(model::load_node(root, reordered, options).ok());
        // Walks the JSON alongside the Nodes. It points into reordered, which the load leaves
        // unchanged for the second turn of the loop.
        const ordered_json *level = &reordered;
        for (Node *node = &root; node != nullptr; node = node->children.empty() ? nullptr : node->children[0]) {
            ordered_json expected = *level;
            // Assigning to an existing key keeps its position, so the expected record has its
            // empty list exactly where the full one stood.
            expected["children"] = ordered_json::array();
            ASSERT_TRUE(node->record.pending.has_value());
            // The dumped texts are compared because they contain the keys in their order, which is
            // the point of this test.
            EXPECT_EQ(node->record.pending->dump(), expected.dump());
            level = level->at("children").empty() ? level : &level->at("children")[0];
        }
        // nested(3) gives three levels below the top, so the subtree counts the root and three
        // descendants.
        EXPECT_EQ(root.subtree().size(), 4u);
    }
    // Unchecked, a refused record changes nothing; the check is what refuses it.
    ordered_json bad = nested(1);
    // The fault is in the child, and the parent alone would load. The root must stay without
    // children all the same.
    bad["children"][0]["module_window"]["posx"] = "left";
    Node root;
    EXPECT_FALSE(model::load_node(root, bad, fast_with_pictures(QString())).ok());
    EXPECT_TRUE(root.children.empty());
}
