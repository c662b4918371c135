/*
 * Checks that a model record survives being turned into a file and back, and that a damaged file
 * is refused with a reason naming the layer at fault. Encoding dumps the record as JSON text,
 * encrypts it into a Fernet token, encodes the token's text again in standard Base64 and packs
 * that with gzip; decoding undoes the layers in reverse. The helpers build a sample record or make
 * a single layer, so a test can put a fault into an inner layer and wrap it properly in the outer
 * ones. Later tests cover nesting depth, very large objects and paths that are not regular files.
 */
#include "FormatTestSupport.h"
#include "format/Base64.h"
#include "format/Fernet.h"
#include "format/Gzip.h"
#include "format/JsonText.h"
#include "format/ModelFileCodec.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace format_test;
using nlohmann::ordered_json;
namespace Codec = Format::ModelFileCodec;

namespace {

// The fields mix integers, a fraction, plain text and Base64 text with '/', '+' and '=', so that a
// round trip meets each of these kinds. The options and children start as an empty object and an
// empty array, which the callers then fill.
ordered_json module_record(int id, const char *title)
{
    ordered_json record;
    record["id"] = id;
    record["window_title"] = title;
    record["module_window"] = {{"type_combo", 0}, {"XCoord_spinbox", 120},
                               {"precision_spinbox", 0.8}, {"image_filename", "a1.png"},
                               {"image_bin", "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJ/+=="}};
    record["model_options"] = ordered_json::object();
    record["children"] = ordered_json::array();
    return record;
}

// A root whose variables were added as z, a, m, with a child and a grandchild.
ordered_json model()
{
    // The escapes are two-byte UTF-8 characters, so the title also shows that text outside ASCII
    // comes back unchanged.
    ordered_json root = module_record(0, "Root \xc3\xa9t\xc3\xa9");
    // The names are added in an order that is not alphabetical: a container that sorts its keys
    // would give a, m, z and fail the order check of the round trip test.
    root["model_options"]["z"] = {{"name", "z"}, {"default", 3.0}};
    root["model_options"]["a"] = {{"name", "a"}, {"default", 12.5}};
    root["model_options"]["m"] = {{"name", "m"}, {"default", 0.07}};
    ordered_json child = module_record(1, "Child");
    child["children"].push_back(module_record(2, "Grandchild"));
    root["children"].push_back(child);
    return root;
}

// Uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns one. The other helpers that return bytes do the same.
QByteArray encoded(const ordered_json &record)
{
    auto file = Codec::encode(record, test_key());
    EXPECT_TRUE(file.ok()) << file.error().toStdString();
    return file.value();
}

QByteArray token_of(const QByteArray &plaintext)
{
    auto token = Format::Fernet::encrypt(test_key(), plaintext);
    EXPECT_TRUE(token.ok());
    return token.value();
}

QByteArray gzip_of(const QByteArray &content)
{
    auto file = Format::Gzip::compress(content);
    EXPECT_TRUE(file.ok());
    return file.value();
}

// Gives the keys in stored order, so that a test can compare the order itself and a failure prints
// both lists.
std::vector<std::string> keys_of(const ordered_json &object)
{
    std::vector<std::string> keys;
    for (const auto &[key, value] : object.items())
        keys.push_back(key);
    return keys;
}

} // namespace

TEST(FormatModelFileCodec, ModelRoundTripsWithVariablesInTheirOrder)
{
    const auto back = Codec::decode(encoded(model()), test_key());
    ASSERT_TRUE(back.ok()) << back.error().toStdString();
    EXPECT_EQ(back.value(), model());
    EXPECT_EQ(keys_of(back.value()["model_options"]), (std::vector<std::string>{"z", "a", "m"}));
    EXPECT_EQ(keys_of(back.value()),
              (std::vector<std::string>{"id", "window_title", "module_window", "model_options",
                                        "children"}));
    // The JSON library counts 3 and 3.0 as equal, so the comparison of whole records would not
    // notice a default that came back as an integer. The type has to be checked on its own.
    EXPECT_TRUE(back.value()["model_options"]["z"]["default"].is_number_float());
    EXPECT_EQ(back.value()["children"][0]["children"][0]["window_title"], "Grandchild");
}

TEST(FormatModelFileCodec, LayersUndoneOneByOneGiveTheJsonText)
{
    const QByteArray first = encoded(model());
    const QByteArray second = encoded(model());
    // A new IV (and maybe time) every time.
    EXPECT_NE(first, second);

    // The codec's plaintext must be exactly this dump, byte for byte, and not just JSON with the
    // same meaning.
    const auto text = Format::JsonText::dump(model());
    ASSERT_TRUE(text.ok());
    for (const QByteArray &file : {first, second}) {
        const auto content = Format::Gzip::decompress(file);
        ASSERT_TRUE(content.ok());
        // Qt's own strict decoder serves as a second opinion on the content, independent of the
        // project's decoder used just below.
        EXPECT_TRUE(QByteArray::fromBase64Encoding(content.value(),
                                                   QByteArray::AbortOnBase64DecodingErrors));
        const auto token = Format::Base64::decode_strict(content.value(),
                                                         Format::Base64::Alphabet::Standard);
        ASSERT_TRUE(token.ok());
        // A token starts with the version byte 0x80 and a big-endian 64-bit time in seconds, whose
        // upper bytes are zero. The first six characters hold 36 bits: 0x80 and then 28 zero bits,
        // which read as "gAAAAA".
        EXPECT_TRUE(token.value().startsWith("gAAAAA"));
        const auto plaintext = Format::Fernet::decrypt(test_key(), token.value());
        ASSERT_TRUE(plaintext.ok());
        EXPECT_EQ(plaintext.value().toStdString(), text.value());
    }
}

TEST(FormatModelFileCodec, DamagedFilesFailCleanly)
{
    // All the cuts and flips below are made on copies of this one file, which the last check of
    // the test also reads with a foreign key.
    const QByteArray good = encoded(model());
    const qsizetype n = good.size();
    const QByteArray token = token_of("{\"id\": 0}");
    const QByteArray raw = token_bytes(token);
    // Flips one bit of the decoded token and then encodes it anew, so Base64 and gzip stay valid
    // and only the token's own checks can object. Flipping a character of the finished file would
    // be caught by gzip first.
    auto with_flipped_token_byte = [&](qsizetype at) {
        QByteArray bytes = raw;
        bytes[at] = char(bytes[at] ^ 0x10);
        return file_of_token(token_text(bytes));
    };
    // The last eight bytes of a gzip file are the CRC-32 and then the content's length, four bytes
    // each. The byte at n - 7 is therefore the second byte of the CRC, and the compressed data
    // before it stays intact.
    QByteArray bad_crc = good;
    bad_crc[n - 7] = char(bad_crc[n - 7] ^ 0x01);
    // A token large enough to be decoded and decrypted in many slices and pieces, whose
    // faults lie only at its very end.
    const QByteArray large_token = token_of("{\"a\": \"" + QByteArray(6 * 1024 * 1024, 'x') + "\"}");
    const QByteArray large_raw = token_bytes(large_token);
    QByteArray large_mac_last = large_raw;
    // The very last byte of a token belongs to its HMAC, so a comparison that stopped early would
    // let this one through.
    large_mac_last[large_raw.size() - 1] = char(large_mac_last[large_raw.size() - 1] ^ 0x01);
    // Damage at `from_end` characters before the end of the content, or of the token's text.
    auto large_content = [&](qsizetype from_end) {
        // '_' belongs only to the URL-safe alphabet and the content is in the standard one. The
        // damage is done before compressing, so the gzip checksum matches it and the fault is left
        // for the Base64 step to find.
        QByteArray content = large_token.toBase64();
        content[content.size() - from_end] = '_';
        return gzip_of(content);
    };
    auto large_token_text = [&](qsizetype from_end) {
        // The mirror case one layer further in: '/' belongs only to the standard alphabet, while
        // the token's text is URL-safe.
        QByteArray text = large_token;
        text[text.size() - from_end] = '/';
        return file_of_token(text);
    };

    struct Case {
        const char *name;
        QByteArray file;
        const char *reason;
    };
    // The rows go roughly from the outermost layer to the innermost. Each reason is a word that
    // the error must contain, which shows that the intended check refused the file and not an
    // earlier one. Flip positions follow the token's layout: byte 0 is the version, 1 to 8 the
    // time, 9 to 24 the IV, then the ciphertext, and the last 32 bytes the HMAC. The row with a
    // NUL gives its length of 20, since a plain C string would end at that byte.
    const Case cases[] = {
        {"empty file", QByteArray(), "empty"},
        {"plain text", "This is not a model file.\n", "gzip"},
        {"gzip of non-Base64", gzip_of("not *Base64* at all"), "Base64"},
        {"gzip of nothing", gzip_of(QByteArray()), "length"},
        {"gzip of URL-safe Base64", gzip_of(token.toBase64(QByteArray::Base64UrlEncoding)
                                                .replace('=', "") + "x"), "Base64"},
        {"gzip of Base64 of a non-token", gzip_of(QByteArray("hello world").toBase64()), "Base64"},
        {"gzip of the bare token", gzip_of(token), "Base64"},
        {"cut by one byte", good.left(n - 1), "cut short"},
        {"cut by half", good.left(n / 2), "cut short"},
        {"bad CRC", bad_crc, "gzip"},
        {"trailing garbage", good + "\n", "after the end"},
        {"flipped version byte", with_flipped_token_byte(0), "version"},
        {"flipped timestamp byte", with_flipped_token_byte(8), "signature"},
        {"flipped IV byte", with_flipped_token_byte(9 + 15), "signature"},
        {"flipped ciphertext byte", with_flipped_token_byte(25), "signature"},
        {"flipped HMAC byte", with_flipped_token_byte(raw.size() - 32), "signature"},
        {"flipped last HMAC byte", with_flipped_token_byte(raw.size() - 1), "signature"},
        {"large token with its last HMAC byte flipped", file_of_token(token_text(large_mac_last)),
         "signature"},
        {"large content not Base64 in its last slice only", large_content(10), "Base64"},
        {"large content not Base64 just before its last slice", large_content(200), "Base64"},
        {"large token not URL-safe Base64 in its last slice only", large_token_text(10), "Base64"},
        {"large token not URL-safe Base64 just before its last slice", large_token_text(200), "Base64"},
        {"bad padding under a valid HMAC",
         file_of_token(handmade_token(QByteArray(16, '{'), false)), "padding"},
        {"token wrapping non-UTF-8", file_of_token(token_of("{\"a\": \"\xc3\x28\"}")), "UTF-8"},
        {"token wrapping non-JSON", file_of_token(token_of("{\"a\": 1,}")), "not JSON"},
        {"token wrapping a JSON array", file_of_token(token_of("[{\"id\": 0}]")), "object"},
        {"token wrapping a JSON string", file_of_token(token_of("\"{}\"")), "object"},
        {"token wrapping text after a NUL byte",
         file_of_token(token_of(QByteArray("{\"a\":1}\0{\"b\":2} junk", 20))), "NUL"},
        {"token wrapping JSON 100 000 deep",
         file_of_token(token_of("{\"a\": " + QByteArray("[").repeated(100000)
                                + QByteArray("]").repeated(100000) + "}")),
         "deeper"},
    };
    for (const Case &c : cases) {
        // Every row uses the right key, so the key cannot be the cause of a refusal.
        const auto result = Codec::decode(c.file, test_key());
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_TRUE(result.error().contains(c.reason)) << c.name << ": "
                                                      << result.error().toStdString();
    }

    // The same file with the right key reads; with another key it does not.
    EXPECT_TRUE(Codec::decode(file_of_token(token), test_key()).ok());
    // The undamaged large token must read, or the rows made from it could be failing for its size
    // and not for their damage.
    EXPECT_TRUE(Codec::decode(file_of_token(large_token), test_key()).ok());
    // With a foreign key the file itself is whole, so the message has to mention that possibility.
    const auto foreign = Codec::decode(good, other_key());
    ASSERT_FALSE(foreign.ok());
    EXPECT_TRUE(foreign.error().contains("another key")) << foreign.error().toStdString();
}

TEST(FormatModelFileCodec, OnlyObjectsOfUtf8TextAreWritten)
{
    // Decoding accepts only an object at the top, so encoding refuses an array as well.
    EXPECT_FALSE(Codec::encode(ordered_json::array({1, 2}), test_key()).ok());
    ordered_json record = model();
    // 0xc3 opens a two-byte character whose second byte is absent, so this is not UTF-8. The
    // refusal must arrive as a failed result that names the encoding.
    record["window_title"] = "\xc3";
    const auto result = Codec::encode(record, test_key());
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().contains("UTF-8"));
}

TEST(FormatModelFileCodec, FilesAreWrittenWholeAndReadBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("model.zpk");

    const auto written = Codec::write_file(path, model(), test_key());
    ASSERT_TRUE(written.ok()) << written.error().toStdString();
    const auto read = Codec::read_file(path, test_key());
    ASSERT_TRUE(read.ok()) << read.error().toStdString();
    EXPECT_EQ(read.value(), model());

    // A failed write leaves the old file as it was.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Comparing raw bytes is stricter than decoding again: even a rewrite of the same model would
    // differ, because each encoding takes a new IV.
    const QByteArray before = file.readAll();
    file.close();
    ordered_json bad = model();
    // 0xff occurs nowhere in UTF-8, so this record fails while it is being encoded.
    bad["window_title"] = "\xff";
    EXPECT_FALSE(Codec::write_file(path, bad, test_key()).ok());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    file.close();

    // The folder "missing" does not exist, so the write fails for its path and not for its record.
    // The message must name the path.
    const auto nowhere = Codec::write_file(dir.filePath("missing/model.zpk"), model(), test_key());
    ASSERT_FALSE(nowhere.ok());
    EXPECT_TRUE(nowhere.error().contains("missing/model.zpk"));

    const auto missing = Codec::read_file(dir.filePath("absent.zpk"), test_key());
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error().contains("absent.zpk"));
}

TEST(FormatModelFileCodec, RecordsNestedPastTheReadLimitAreNotWritten)
{
    // A file that could never be read back is not written: saving fails cleanly.
    ordered_json record = model();
    // Points at the innermost array so far. After each push it moves to the new element, and the
    // arrays further out are not touched again, so the pointer stays valid. Building in a loop
    // keeps the test itself from recursing.
    ordered_json *tail = &record["children"];
    for (int level = 1; level < 100000; ++level) {
        tail->push_back(ordered_json::array());
        tail = &tail->back();
    }
    const auto result = Codec::encode(record, test_key());
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().contains("deeper")) << result.error().toStdString();
}

TEST(FormatModelFileCodec, AnObjectWithManyKeysReadsInItsOrder)
{
    ordered_json record = model();
    ordered_json &many = record["model_options"];
    // Appends straight to the vector beneath the ordered object. Adding through operator[] would
    // search all earlier keys each time, about 20 000 million comparisons for 200 000 keys. The
    // append does not look for duplicates, so the names have to be distinct, as "v0", "v1" and so
    // on are.
    for (int i = 0; i < 200000; ++i)
        many.get_ref<ordered_json::object_t &>().emplace_back("v" + std::to_string(i), i);
    // The comparison below covers all 200 003 options, the three of the sample model included. A
    // reader that searched the earlier keys for each new one would make this test very slow.
    const auto back = Codec::decode(encoded(record), test_key());
    ASSERT_TRUE(back.ok()) << back.error().toStdString();
    EXPECT_EQ(back.value(), record);
}

TEST(FormatModelFileCodec, OnlyRegularFilesAreRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // mkfifo takes a path in the file system's own encoding, so the name is converted here and
    // turned back into a QString for the loop.
    const QByteArray pipe = QFile::encodeName(dir.filePath("pipe.zpk"));
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    // Neither blocks in opening nor reads without end.
    for (const QString &path : {QStringLiteral("/dev/zero"), QString::fromLocal8Bit(pipe),
                                dir.path()}) {
        // Opening a pipe for reading normally waits for a writer, and there is none here. A reader
        // that opened first and looked at the kind of file later would hang the test.
        const auto result = Codec::read_file(path, test_key());
        ASSERT_FALSE(result.ok()) << path.toStdString();
        EXPECT_TRUE(result.error().contains("not a regular file")) << result.error().toStdString();
    }
}
