/*
 * Checks that a ModelVariables keeps named defaults in a fixed order and carries that order
 * through everything built on it. The tests fill a collection with set, change it with rename and
 * remove, and read the names back in list() order. Later tests lean on the same order: a selector
 * index is a position in it, and the saved JSON lists its keys in it, so reading that text back
 * must give the same sequence.
 */
#include "ModelTestSupport.h"
#include "model/ModelVariables.h"

#include <gtest/gtest.h>

using model::ModelVariables;
using model_test::text_of;
using nlohmann::ordered_json;

namespace {

// Reduces list() to its names, so one comparison covers order, count and stray entries.
std::vector<std::string> names_of(const ModelVariables &variables)
{
    std::vector<std::string> names;
    for (const model::Variable &variable : variables.list())
        names.push_back(variable.name);
    return names;
}

} // namespace

TEST(ModelVariables, OrderIsInsertionOrderWithRenamesMovingToTheEnd)
{
    ModelVariables variables;
    variables.set("z", 3);
    variables.set("a", 12.5);
    variables.set("m", 0.07);
    EXPECT_EQ(names_of(variables), (std::vector<std::string>{"z", "a", "m"}));

    variables.set("z", 4); // a new default keeps its place
    EXPECT_EQ(names_of(variables), (std::vector<std::string>{"z", "a", "m"}));
    EXPECT_EQ(variables.find("z")->default_value, 4.0);

    // The value travels with the new name: "a" leaves the middle, and "b" arrives at the end still
    // holding 12.5.
    EXPECT_TRUE(variables.rename("a", "b"));
    EXPECT_EQ(names_of(variables), (std::vector<std::string>{"z", "m", "b"}));
    EXPECT_EQ(variables.find("b")->default_value, 12.5);
    EXPECT_FALSE(variables.rename("missing", "x"));

    EXPECT_TRUE(variables.remove("m"));
    EXPECT_FALSE(variables.remove("m"));
    EXPECT_EQ(names_of(variables), (std::vector<std::string>{"z", "b"}));
    EXPECT_EQ(variables.find("Z"), nullptr) << "names compare exactly";
}

TEST(ModelVariables, SelectorIndexesCountFromOneAfterTheEmptyItem)
{
    ModelVariables variables;
    variables.set("a", 1);
    variables.set("b", 2);
    variables.set("c", 3);
    EXPECT_EQ(variables.at_selector_index(2)->name, "b");
    // Index 0 is the empty item, and with three variables 4 is one past the last.
    for (long long none : {0LL, -1LL, 4LL})
        EXPECT_EQ(variables.at_selector_index(none), nullptr) << none;
}

TEST(ModelVariables, SavedWithDoubleDefaultsAndReadBackInTheFileOrder)
{
    ModelVariables variables;
    variables.set("z", 3);
    variables.set("a", 12.5);
    variables.set("m", 0.07);
    // Compared as text, because as JSON values 3 and 3.0 would be equal and key order would not be
    // as visible.
    const std::string saved = text_of(variables.to_json());
    EXPECT_EQ(saved, R"({"z": {"name": "z", "default": 3.0}, "a": {"name": "a", "default": 12.5}, )"
                     R"("m": {"name": "m", "default": 0.07}})");

    Format::Result<ModelVariables> read = ModelVariables::from_json(ordered_json::parse(saved));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(names_of(read.value()), (std::vector<std::string>{"z", "a", "m"}));
    EXPECT_EQ(text_of(read.value().to_json()), saved);

    // An integer default from outside becomes a double.
    Format::Result<ModelVariables> whole = ModelVariables::from_json(ordered_json::parse(R"({"n": {"default": 2}})"));
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(text_of(whole.value().to_json()), R"({"n": {"name": "n", "default": 2.0}})");
}

TEST(ModelVariables, MalformedRecordsFail)
{
    // A missing name is accepted in the test above, so what fails here is the shape of the record
    // or its default.
    for (const char *bad : {R"([])", R"({"a": 1})", R"({"a": {"name": "a"}})", R"({"a": {"default": "1"}})",
                            R"({"a": {"default": null}})"}) {
        Format::Result<ModelVariables> read = ModelVariables::from_json(ordered_json::parse(bad));
        EXPECT_FALSE(read.ok()) << bad;
        EXPECT_FALSE(read.error().isEmpty()) << bad;
    }
}
