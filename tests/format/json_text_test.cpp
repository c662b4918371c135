/*
 * Checks the JSON writer and reader: the exact text that dump produces, what parse and
 * parse_object accept, and the reasons they give when they refuse. Helpers build a varied record,
 * deep nesting and objects with many keys, as text and as values, so that reading and writing can
 * be compared with each other. Later tests cover the limits on depth, keys and counted arrays, and
 * the variants that hand the text to a callback in pieces. Failures come back as results with a
 * message, which the tests search for a telling word.
 */
#include "format/JsonText.h"

#include <gtest/gtest.h>
#include <string>

using nlohmann::ordered_json;
using Format::JsonText::dump;
using Format::JsonText::parse_object;

namespace {

// Member order matters here: ordered_json keeps insertion order, so "z" comes before "a" and a
// writer that sorted would be noticed. The texts hold characters of two, three and four UTF-8
// bytes, and the control characters include one without a short escape.
ordered_json sample_record()
{
    ordered_json record;
    record["id"] = 0;
    record["window_title"] = "Mod\xc3\xbcl\xc3\xa9 \xf0\x9f\x98\x80 \xe2\x82\xac";
    record["path"] = "a/b";
    record["ctrl"] = "tab\t\"q\" \\ \x01\n";
    // Tests refer to these by position: index 0 is the floating-point 1.0 and index 7 the integer
    // 5.
    record["values"] = ordered_json::array({1.0, 3.0, 12.5, 0.07, -2.0, 1e20, 1e-7, 5, -7, true,
                                            false, nullptr});
    record["model_options"]["z"] = {{"name", "z"}, {"default", 1.0}};
    record["model_options"]["a"] = {{"name", "a"}, {"default", 0.1}};
    record["children"] = ordered_json::array();
    record["empty"] = ordered_json::object();
    return record;
}

} // namespace

TEST(FormatJsonText, OneAsciiLineWithBlanksAfterSeparatorsAndDoublesKeepingAFraction)
{
    const auto text = dump(sample_record());
    ASSERT_TRUE(text.ok()) << text.error().toStdString();
    // What a reader written in another language produces for the same record.
    EXPECT_EQ(text.value(),
              R"({"id": 0, "window_title": "Mod\u00fcl\u00e9 \ud83d\ude00 \u20ac", "path": "a/b", )"
              R"("ctrl": "tab\t\"q\" \\ \u0001\n", "values": [1.0, 3.0, 12.5, 0.07, -2.0, 1e+20, )"
              R"(1e-07, 5, -7, true, false, null], "model_options": {"z": {"name": "z", )"
              R"("default": 1.0}, "a": {"name": "a", "default": 0.1}}, "children": [], )"
              R"("empty": {}})");
}

TEST(FormatJsonText, ParseKeepsMemberOrderAndNumberKinds)
{
    const auto text = dump(sample_record());
    ASSERT_TRUE(text.ok());
    const auto back = parse_object(QByteArray::fromStdString(text.value()));
    ASSERT_TRUE(back.ok()) << back.error().toStdString();
    EXPECT_EQ(back.value(), sample_record());
    // Comparing values treats 1 and 1.0 as equal. Comparing the library's own text as well shows a
    // number that changed its kind.
    EXPECT_EQ(back.value().dump(), sample_record().dump());
    EXPECT_TRUE(back.value()["values"][0].is_number_float());
    EXPECT_TRUE(back.value()["values"][7].is_number_integer());
    const auto again = dump(back.value());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), text.value());
}

TEST(FormatJsonText, TextThatIsNotUtf8IsRefusedBothWays)
{
    ordered_json record;
    // Neither byte can occur in UTF-8, so the writer has nothing valid to escape.
    record["title"] = "\xff\xfe";
    EXPECT_FALSE(dump(record).ok());

    struct Case {
        const char *name;
        QByteArray text;
        const char *reason;
    };
    // The overlong case spells '/' in two bytes, the surrogate is U+D800, and f4 90 80 80 would be
    // U+110000. A cut sequence after a complete object is still a UTF-8 failure. The last four
    // cases are valid JSON, refused for their root alone.
    const Case cases[] = {
        {"stray continuation byte", "{\"a\": \"\x80\"}", "UTF-8"},
        {"overlong slash", "{\"a\": \"\xc0\xaf\"}", "UTF-8"},
        {"encoded surrogate", "{\"a\": \"\xed\xa0\x80\"}", "UTF-8"},
        {"beyond U+10FFFF", "{\"a\": \"\xf4\x90\x80\x80\"}", "UTF-8"},
        {"cut sequence at the end", "{\"a\": 1}\xe2\x82", "UTF-8"},
        {"Latin-1 text", "{\"a\": \"Mod\xfcl\"}", "UTF-8"},
        {"empty", "", "not JSON"},
        {"plain text", "hello", "not JSON"},
        {"cut JSON", "{\"a\": [1, 2", "not JSON"},
        {"two values", "{} {}", "not JSON"},
        {"comment", "{} // note", "not JSON"},
        {"array root", "[1, 2]", "object"},
        {"string root", "\"text\"", "object"},
        {"number root", "3.0", "object"},
        {"null root", "null", "object"},
    };
    for (const Case &c : cases) {
        const auto result = parse_object(c.text);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_TRUE(result.error().contains(c.reason)) << c.name << ": "
                                                      << result.error().toStdString();
    }
}

TEST(FormatJsonText, RawUtf8TextIsRead)
{
    // Other writers may leave text outside ASCII unescaped, noncharacters included.
    const auto result =
        parse_object("{\"t\": \"\xc3\xa9 \xf0\x9f\x98\x80 \xef\xbf\xbf \xf4\x8f\xbf\xbf\"}");
    ASSERT_TRUE(result.ok()) << result.error().toStdString();
    const auto text = dump(result.value());
    ASSERT_TRUE(text.ok());
    // The last character is U+10FFFF. Less 0x10000 it is 0xfffff, whose two halves of ten bits are
    // both 0x3ff, giving d800 + 3ff = dbff and dc00 + 3ff = dfff.
    EXPECT_EQ(text.value(), R"({"t": "\u00e9 \ud83d\ude00 \uffff \udbff\udfff"})");
}

TEST(FormatJsonText, LongTextsAreCheckedAcrossSliceBoundaries)
{
    // Characters of two, three and four bytes so that some cross every 1 MiB boundary.
    std::string value;
    // One round adds 2 + 3 + 4 + 1 = 10 bytes, so the loop ends at 3,145,730, the first multiple
    // of ten past 3 MiB.
    while (value.size() < 3 * 1024 * 1024)
        value += "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80x";
    const QByteArray text = QByteArray("{\"v\": \"") + QByteArray::fromStdString(value) + "\"}";
    const auto good = parse_object(text);
    ASSERT_TRUE(good.ok()) << good.error().toStdString();
    EXPECT_EQ(good.value()["v"].get<std::string>(), value);

    QByteArray damaged = text;
    // 0xff is invalid anywhere in UTF-8, and this place lies more than 2 MiB into the text, so a
    // check of the beginning alone would miss it.
    damaged[2 * 1024 * 1024 + 5] = char(0xff);
    const auto bad = parse_object(damaged);
    ASSERT_FALSE(bad.ok());
    EXPECT_TRUE(bad.error().contains("UTF-8"));
}

TEST(FormatJsonText, TextsAreEscapedLikeTheLibraryWrites)
{
    // The text with a NUL needs its length of 12 spelled out, as a plain literal would end at that
    // byte. DEL is included because the library escapes it too when it writes pure ASCII.
    const std::string texts[] = {
        "",
        "plain ASCII text with / slashes and 0123456789+=",
        std::string(100000, 'A'),
        "a \"quoted\" word",
        "back\\slash",
        "tab\tand new\nline",
        std::string("nul \0 inside", 12),
        "delete \x7f character",
        "\x1f unit separator",
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
        // One character to escape in a long text: inside a block, last of a block, in the
        // part after the last whole block.
        std::string(40, 'A') + "\"" + std::string(1000, 'A'),
        std::string(127, 'A') + "\\" + std::string(64, 'A'),
        std::string(128, 'A') + "\x01",
        std::string(64, 'A') + "\x7f" + std::string(63, 'A'),
        std::string(300, 'A') + "caf\xc3\xa9",
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        ordered_json record;
        record["k"] = text;
        const auto written = dump(record);
        ASSERT_TRUE(written.ok());
        // The third argument makes the library escape text outside ASCII. The object around the
        // string is put together by hand because the library's compact form has no blank after the
        // colon.
        EXPECT_EQ(written.value(), "{\"k\": " + ordered_json(text).dump(-1, ' ', true) + "}");
    }
}

namespace {

// `levels` arrays one inside another around a 0, built without recursion.
QByteArray nested_text(int levels, const char *open = "[", const char *close = "]")
{
    // Two levels give "[[0]]", or {"a":{"a":0}} with the object's opening and closing texts.
    return QByteArray(open).repeated(levels) + "0" + QByteArray(close).repeated(levels);
}

// The same as a value; moved in level by level, as a copy would recurse.
ordered_json nested_value(int levels, const char *key = nullptr)
{
    ordered_json value = 0;
    for (int i = 0; i < levels; ++i) {
        // With a key the levels are objects holding that one member, otherwise arrays of one
        // element. Zero levels leave the bare 0.
        ordered_json outer = key ? ordered_json::object() : ordered_json::array();
        if (key)
            outer[key] = std::move(value);
        else
            outer.push_back(std::move(value));
        value = std::move(outer);
    }
    return value;
}

// {"k0": 0, "k1": 1, ...}
QByteArray object_with_keys(int keys)
{
    QByteArray text = "{";
    // The separator goes before each member but the first, so zero keys give "{}" and the text has
    // no trailing comma.
    for (int i = 0; i < keys; ++i)
        text += (i ? ", \"k" : "\"k") + QByteArray::number(i) + "\": " + QByteArray::number(i);
    return text + "}";
}

} // namespace

TEST(FormatJsonText, HostileTextIsRefusedCleanly)
{
    using Format::JsonText::Limits;
    using Format::JsonText::max_depth;
    using Format::JsonText::parse;
    // Must outlive the cases below, which keep pointers into it from c_str().
    const std::string beyond = "deeper than " + std::to_string(max_depth);
    struct Case {
        const char *name;
        QByteArray text;
        Limits limits;
        const char *reason;
    };
    // The byte arrays with a NUL are given their lengths, 20, 8 and 11, because a literal alone
    // would be cut at the NUL and look valid. In the limits the first number is the depth and the
    // second the number of keys. At 100 000 levels a reader that recursed could use up the stack.
    const Case cases[] = {
        {"text after a NUL byte", QByteArray("{\"a\":1}\0{\"b\":2} junk", 20), {}, "NUL"},
        {"a NUL byte at the end", QByteArray("{\"a\":1}\0", 8), {}, "NUL"},
        {"a NUL byte inside a string", QByteArray("{\"a\":\"x\0y\"}", 11), {}, "NUL"},
        {"arrays 100 000 deep", nested_text(100000), {}, beyond.c_str()},
        {"objects 100 000 deep", nested_text(100000, "{\"a\":", "}"), {}, beyond.c_str()},
        {"one level past the limit", nested_text(max_depth + 1), {}, beyond.c_str()},
        {"past a smaller depth", nested_text(5), {4, 10}, "deeper than 4"},
        {"more keys than allowed", object_with_keys(11), {8, 10}, "more than 10 keys"},
    };
    for (const Case &c : cases) {
        // Uses parse because many of these roots are arrays, which parse_object would refuse for
        // another reason.
        const auto result = parse(c.text, c.limits);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_TRUE(result.error().contains(c.reason)) << c.name << ": "
                                                      << result.error().toStdString();
    }

    // At the limits themselves the text reads.
    const auto deepest = parse(nested_text(max_depth));
    ASSERT_TRUE(deepest.ok()) << deepest.error().toStdString();
    EXPECT_EQ(deepest.value(), nested_value(max_depth));
    EXPECT_TRUE(parse(object_with_keys(10), {8, 10}).ok());
    EXPECT_TRUE(parse(object_with_keys(10) + " ").ok());
}

TEST(FormatJsonText, DeepValuesAreWrittenWithoutRecursionUpToTheLimit)
{
    using Format::JsonText::max_depth;
    const auto deepest = dump(nested_value(max_depth));
    ASSERT_TRUE(deepest.ok()) << deepest.error().toStdString();
    // Arrays of one element have no separators, so the written text holds no blanks and equals
    // nested_text exactly.
    EXPECT_EQ(deepest.value(), nested_text(max_depth, "[", "]").toStdString());

    // One level too many tests the edge, and 100000 tests that refusing does not itself depend on
    // the stack.
    for (const int levels : {max_depth + 1, 100000}) {
        const auto refused = dump(nested_value(levels));
        ASSERT_FALSE(refused.ok()) << levels;
        EXPECT_TRUE(refused.error().contains(QString::fromStdString("deeper than " + std::to_string(max_depth))))
            << refused.error().toStdString();
    }
    EXPECT_FALSE(dump(nested_value(100000, "a")).ok());
}

TEST(FormatJsonText, ARepeatedKeyKeepsItsPlaceAndTakesTheLastValue)
{
    // Small objects are searched member by member, large ones through an index.
    for (const int keys : {3, 200000}) {
        SCOPED_TRACE(keys);
        QByteArray text = object_with_keys(keys);
        // Removes the closing brace so that more members can follow: a second "k1" and a key not
        // seen before.
        text.chop(1);
        text += ", \"k1\": \"again\", \"new\": true}";
        const auto result = parse_object(text);
        ASSERT_TRUE(result.ok()) << result.error().toStdString();
        const ordered_json &value = result.value();
        // The repeated key adds no member: with 3 keys the object holds k0, k1, k2 and new, four
        // in all. These checks come before the lookups below, since reading a missing key from a
        // const value is undefined.
        ASSERT_EQ(value.size(), std::size_t(keys) + 1);
        auto member = value.items().begin();
        for (int i = 0; i < keys; ++i, ++member)
            ASSERT_EQ(member.key(), "k" + std::to_string(i));
        EXPECT_EQ(member.key(), "new");
        EXPECT_EQ(value["k1"], "again");
        EXPECT_EQ(value["k0"], 0);
        EXPECT_EQ(value["k" + std::to_string(keys - 1)], keys - 1);
    }
}

TEST(FormatJsonText, TextHandedOnInPiecesIsTheWholeText)
{
    ordered_json record = sample_record();
    // Texts longer than a piece, beside short values that fill pieces up to their edge.
    record["picture"] = std::string(200000, 'Q');
    // The first push_back turns the missing member into an array.
    for (int i = 0; i < 3000; ++i)
        record["list"].push_back(i * 1.5);
    // A tab is written as two characters, so this text doubles to 140,000 and its growth has to be
    // split over pieces too.
    record["escaped"] = std::string(70000, '\t');
    for (const bool sorted : {false, true}) {
        std::string joined;
        std::size_t pieces = 0;
        // Returning true asks for more. The pieces are joined in the order they arrive, so a lost
        // or repeated one shows in the comparison.
        const auto writer = [&](const char *data, std::size_t size) {
            joined.append(data, size);
            ++pieces;
            return true;
        };
        const auto written = sorted ? Format::JsonText::dump_sorted_to(record, writer)
                                    : Format::JsonText::dump_to(record, writer);
        ASSERT_TRUE(written.ok());
        // The result has two levels: ok() says that the record could be written, value() that the
        // writer took the text to its end.
        EXPECT_TRUE(written.value());
        EXPECT_EQ(joined, sorted ? Format::JsonText::dump_sorted(record).value() : dump(record).value());
        EXPECT_GT(pieces, 4u);

        // A writer that stops ends the text there.
        std::size_t calls = 0;
        // Accepts the first piece and stops at the second, so a count of exactly 2 shows that the
        // writer is not called again after it returned false.
        const auto stopping = [&](const char *, std::size_t) { return ++calls < 2; };
        const auto stopped = sorted ? Format::JsonText::dump_sorted_to(record, stopping)
                                    : Format::JsonText::dump_to(record, stopping);
        // A stop by the writer is not an error, so the result is ok and holds false.
        ASSERT_TRUE(stopped.ok());
        EXPECT_FALSE(stopped.value());
        EXPECT_EQ(calls, 2u);
    }
    // The same failures as the whole text.
    EXPECT_FALSE(Format::JsonText::dump_to(ordered_json{{"bad", "\xff"}}, [](const char *, std::size_t) {
        return true;
    }).ok());
}

TEST(FormatJsonText, CountedArraysAreRefusedAsSoonAsTheyHoldTooMany)
{
    // Sets the three counting fields and leaves the other limits at their defaults.
    Format::JsonText::Limits limits;
    limits.counted_key = "children";
    limits.counted_max = 3;
    limits.counted_refusal = "too many children";
    struct Row {
        const char *what;
        QByteArray text;
        bool accepted;
    };
    // The count runs over the whole text, not per array: two elements outside, one inside and none
    // in the innermost make three, and one more in the innermost makes four. Elements count
    // whatever their type, but a value under the key that is an object adds nothing.
    const Row rows[] = {
        {"three elements in one array", R"({"children": [1, {}, []]})", true},
        {"three across nested arrays",
         R"({"children": [{"children": [{"children": []}]}, {"children": []}]})", true},
        {"arrays under other keys count nothing", R"({"list": [1, 2, 3, 4], "children": [{"x": [5, 6, 7]}]})", true},
        {"a key of that name that holds no array", R"({"children": {"a": 1, "b": 2, "c": 3, "d": 4}})", true},
        {"four in one array", R"({"children": [1, 2, 3, 4]})", false},
        {"four across nested arrays", R"({"children": [{"children": [{"children": [{}]}]}, {"children": []}]})",
         false},
        // Refused at the fourth element: what follows is never read, not even its fault.
        {"the fourth before broken text", R"({"children": [1, 2, 3, 4, this is no JSON)", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const auto result = parse_object(row.text, limits);
        EXPECT_EQ(result.ok(), row.accepted);
        if (!row.accepted) {
            // The refusal text given in the limits comes back word for word, with nothing added.
            EXPECT_EQ(result.error(), "too many children");
        }
        // Without the count every valid text is read.
        if (row.accepted) {
            EXPECT_TRUE(parse_object(row.text).ok());
        }
    }
}
