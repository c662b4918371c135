#include "ModelTestSupport.h"
#include "model/ModelHash.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

using model::ModuleType;
using nlohmann::ordered_json;

TEST(ModelHash, DigestOfTheSortedTextWithAsciiEscapes)
{
    // Keys out of order at every level, text beyond ASCII and beyond the BMP, doubles that
    // look whole. The digest was taken of this text, written with sorted keys, ", " and
    // ": " separators and \u escapes:
    // {"a": [1, 2.0, {"x": null, "y": "\u00e9\ud83d\ude00"}], "b": true, "z": {"k": 0.94, "\u00e9": "/"}}
    const ordered_json record = ordered_json::parse(
        R"({"z": {"\u00e9": "/", "k": 0.94}, "b": true, "a": [1, 2.0, {"y": "\u00e9\ud83d\ude00", "x": null}]})");
    Format::Result<QString> digest = model::hash_of_record(record);
    ASSERT_TRUE(digest.ok());
    EXPECT_EQ(digest.value(), QStringLiteral("eb6fa018bfaa19357118d93645687f84dd1fb323de678980eb02c82a5c9f9ae6"));
}

TEST(ModelHash, FollowsWhatTheModelSavesAndNothingElse)
{
    Node root;
    Node &child = model_test::child_at(root, 300, 200);
    const QString before = model::get_hash_of_model(root).value();
    EXPECT_EQ(before.size(), 64);
    EXPECT_EQ(model::get_hash_of_model(root).value(), before) << "the same model, the same digest";

    root.record.variables.set("v", 1);
    const QString with_variable = model::get_hash_of_model(root).value();
    EXPECT_NE(with_variable, before) << "a new variable is a change";

    child.record.extra_height = 0;
    child.record.image_path = "/picture/not/read.png"; // not written before the panel exists
    EXPECT_EQ(model::get_hash_of_model(root).value(), with_variable);

    (void)child.record.set_value("goto_spinbox", 4); // not a GOTO: not saved
    EXPECT_EQ(model::get_hash_of_model(root).value(), with_variable);

    child.record.position.y += 1;
    EXPECT_NE(model::get_hash_of_model(root).value(), with_variable) << "a move is a change";
}

TEST(ModelHash, TheSavedRecordGivesTheDigestOfTheModel)
{
    // Pictures embedded over what each kind of module held: a fresh module (nothing), a
    // pending module that came with a picture of another name and bytes, one that came
    // with only part of a picture; beside a module whose picture is gone and one whose
    // pending record keeps its picture because its file is gone.
    QTemporaryDir folder;
    const QString picture = QDir(folder.path()).filePath("now.png");
    model_test::write_file(picture, model_test::png_bytes());
    const auto pending_image = [](const char *picture_keys) {
        return ordered_json::parse(std::string(R"({"id": 3, "window_title": "T", "module_window": {"module_name":
            "Image", "posx": 0, "posy": 0, "type_combo": 0, "image_path": "/old/place.png")") + picture_keys
                                   + R"(, "is_dragndrop_sub_module": false}, "model_options": {}, "children": []})");
    };

    Node root;
    root.record.options_built = true;
    root.record.image_path = picture.toStdString();
    Node &came_with_picture = model_test::child_at(root, 300, 200);
    came_with_picture.record.pending = pending_image(R"(, "image_filename": "old.png", "bin_img": "AAAA")");
    came_with_picture.record.image_path = picture.toStdString();
    Node &came_with_part = model_test::child_at(came_with_picture, 300, 400);
    came_with_part.record.pending = pending_image(R"(, "bin_img": "BBBB")");
    came_with_part.record.image_path = picture.toStdString();
    Node &picture_gone = model_test::child_at(root, 600, 200);
    picture_gone.record.options_built = true;
    picture_gone.record.image_path = QDir(folder.path()).filePath("gone.png").toStdString();
    Node &pending_gone = model_test::child_at(picture_gone, 600, 400);
    pending_gone.record.pending = pending_image(R"(, "image_filename": "kept.png", "bin_img": "CCCC")");
    pending_gone.record.image_path = picture_gone.record.image_path;
    model_test::child_at(root, 900, 200).record.type = ModuleType::Sleep;

    std::vector<model::ReplacedPicture> replaced;
    const Format::Result<ordered_json> saved = model::export_node(root, {true, true, nullptr, &replaced});
    ASSERT_TRUE(saved.ok());
    ASSERT_EQ(replaced.size(), 3u) << "the root, and the two pending modules whose picture is there";
    const std::string picture_text = saved.value().at("module_window").at("bin_img").get<std::string>();
    EXPECT_EQ(saved.value().at("children").at(0).at("module_window").at("bin_img"), picture_text);

    const ordered_json saved_copy = saved.value();
    const ordered_json unpictured = model::record_without_pictures(saved.value(), std::move(replaced));
    EXPECT_EQ(saved.value(), saved_copy) << "the saved record is only read";
    EXPECT_EQ(model::hash_of_record(unpictured).value(), model::get_hash_of_model(root).value());
    EXPECT_EQ(model_test::text_of(unpictured).find(picture_text), std::string::npos);
    EXPECT_NE(model::hash_of_record(saved.value()).value(), model::get_hash_of_model(root).value());

    // Nothing replaced: the record is the model's as it stands.
    Node plain;
    model_test::child_at(plain, 300, 200);
    const Format::Result<ordered_json> plain_saved = model::export_node(plain, {true, true, nullptr, &replaced});
    ASSERT_TRUE(plain_saved.ok());
    EXPECT_TRUE(replaced.empty());
    EXPECT_EQ(model::hash_of_record(model::record_without_pictures(plain_saved.value(), {})).value(),
              model::get_hash_of_model(plain).value());
}
