#include "ModelTestSupport.h"
#include "model/ModelHash.h"

#include <gtest/gtest.h>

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
