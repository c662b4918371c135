/*
 * Checks the encoder that hands a model file to a sink piece by piece. Its output must equal, byte
 * for byte, the file made by completing each layer before the next, on one thread or several. For
 * that the time and IV are fixed, and records are sized so that their tokens end close to the
 * edges of gzip blocks. Other tests cover the progress reports, a sink that refuses a write, the
 * limit on the content's size and the lower bound computed from the sizes of pictures.
 */
#include "FormatTestSupport.h"
#include "format/Base64.h"
#include "format/Fernet.h"
#include "format/Gzip.h"
#include "format/JsonText.h"
#include "format/ModelFileCodec.h"
#include "format/ModelFileEncoder.h"
#include "format/ParallelGzip.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

using namespace format_test;
using nlohmann::ordered_json;
namespace Encoder = Format::ModelFileEncoder;

namespace {

// The time and the IV are the parts of a token that change from one encoding to the next. With
// both fixed, the same record and key give the same token, and two ways of making the file can be
// compared.
constexpr quint64 fixed_time = 1700000000;

Format::Fernet::Iv fixed_iv()
{
    Format::Fernet::Iv iv{};
    for (std::size_t i = 0; i < iv.size(); ++i)
        iv[i] = static_cast<unsigned char>(0xa0 + i);
    return iv;
}

// The file made layer after layer, each whole.
QByteArray layered(const ordered_json &record)
{
    // The calls to value() have no checks before them, so this helper is only for records that are
    // known to encode.
    const std::string text = Format::JsonText::dump(record).value();
    const QByteArray token =
        Format::Fernet::encrypt(test_key(), QByteArray::fromStdString(text), fixed_time, fixed_iv()).value();
    return Format::ParallelGzip::compress(Format::Base64::encode(token, Format::Base64::Alphabet::Standard), 1)
        .value();
}

// `written`, when given, receives how many bytes reached the sink, also of a failed file.
Format::Result<QByteArray> pipelined(const ordered_json &record, int threads,
                                     qsizetype max_content_size = Format::Gzip::max_inflated_size,
                                     qsizetype *written = nullptr)
{
    // The sink appends each piece in the order it arrives, so pieces handed over out of order
    // would show up as wrong bytes.
    QByteArray out;
    Encoder::Options options;
    options.threads = threads;
    options.max_content_size = max_content_size;
    options.time = fixed_time;
    options.iv = fixed_iv();
    const auto encoded = Encoder::encode(
        record, test_key(),
        [&](QByteArrayView bytes) {
            out.append(bytes);
            return true;
        },
        options);
    // Set before the error is looked at, because a caller may want the count of a refused file.
    if (written != nullptr)
        *written = out.size();
    if (!encoded)
        return Format::Failure{encoded.error()};
    return out;
}

// A record whose token has `token_size` bytes (9 more than a multiple of 16): version,
// time and IV, the padded ciphertext, the signature.
ordered_json record_of_token_size(qsizetype token_size)
{
    // For a token of 105 bytes: 105 - 25 - 32 = 48 bytes of ciphertext, or 3 blocks. The text then
    // has 2 * 16 = 32 bytes, of which 9 are the braces, key, quotes, colon and space, leaving 23
    // letters. The size must be at least 89, or no room is left for those 9 bytes.
    const qsizetype cipher_blocks = (token_size - 25 - 32) / 16;
    const qsizetype text_size = (cipher_blocks - 1) * 16; // padding fills a whole block
    ordered_json record;
    record["a"] = std::string(std::size_t(text_size - 9), 'x'); // {"a": "..."}
    return record;
}

// Token bytes per gzip block: 9 bytes become 16 characters of the file's content.
constexpr qsizetype run = Format::ParallelGzip::block_size / 16 * 9;

} // namespace

TEST(FormatModelFileEncoder, TheSameBytesAsTheLayersMadeOneAfterTheOther)
{
    struct Case {
        const char *what;
        ordered_json record;
    };
    // With run - 7 token bytes the content ends 8 characters before the block edge, and with run +
    // 9 it reaches 16 characters into the next block. Between them the rows try a short last
    // block, a nearly full one and a single tiny one.
    const std::vector<Case> cases{
        {"an empty object", ordered_json::object()},
        {"a token ending just before a block edge", record_of_token_size(run - 7)},
        {"a token going on 9 bytes past it", record_of_token_size(run + 9)},
        {"two blocks less a little", record_of_token_size(2 * run - 7)},
        {"a last block of a few bytes after three", record_of_token_size(3 * run + 9)},
    };
    for (const Case &row : cases) {
        const QByteArray expected = layered(row.record);
        // One thread and several must agree, so the thread count cannot influence where blocks are
        // cut or in what order they are written.
        for (const int threads : {1, 3}) {
            const auto made = pipelined(row.record, threads);
            ASSERT_TRUE(made.ok()) << row.what << ": " << made.error().toStdString();
            EXPECT_EQ(made.value(), expected) << row.what << " on " << threads << " threads";
        }
        // Equal bytes alone could mean that both ways are wrong alike, so the ordinary reader has
        // to get the record back too.
        const auto back = Format::ModelFileCodec::decode(expected, test_key());
        ASSERT_TRUE(back.ok()) << row.what;
        EXPECT_EQ(back.value(), row.record) << row.what;
    }
    // Guards the arithmetic of record_of_token_size: if the dump's spacing changed, the tokens
    // would miss the block edges and the rows above would still pass without testing them.
    const std::string text = Format::JsonText::dump(cases[1].record).value();
    EXPECT_EQ(Format::Fernet::encrypt_raw(test_key(), QByteArray::fromStdString(text)).value().size(), run - 7)
        << "the sizes aim where they should";
}

TEST(FormatModelFileEncoder, ProgressAndTheRecordsTextAreReportedOnce)
{
    std::vector<int> progress;
    int texts_done = 0;
    Encoder::Options options;
    options.progress = [&](int value) { progress.push_back(value); };
    options.text_done = [&] { ++texts_done; };
    QByteArray out;
    const auto encoded = Encoder::encode(
        record_of_token_size(2 * run + 9), test_key(),
        [&](QByteArrayView bytes) {
            out.append(bytes);
            return true;
        },
        options);
    ASSERT_TRUE(encoded.ok()) << encoded.error().toStdString();
    // Compares the whole list, so a value that is repeated, left out or out of order fails.
    EXPECT_EQ(progress, (std::vector<int>{80, 85}));
    EXPECT_EQ(texts_done, 1);
    EXPECT_EQ(Format::ModelFileCodec::decode(out, test_key()).value(), record_of_token_size(2 * run + 9));
}

TEST(FormatModelFileEncoder, AFailingSinkOrRecordStopsTheEncoding)
{
    // The content fills six blocks and starts a seventh, so there is still output to come when the
    // fourth call is refused.
    const ordered_json record = record_of_token_size(6 * run + 9);
    for (const int refused_call : {1, 2, 4}) {
        int calls = 0;
        Encoder::Options options;
        options.threads = 3;
        // The sink accepts calls until the counter reaches refused_call: for 2, the first call
        // gives 1 < 2 and passes, the second gives 2 < 2 and is refused. The counter must then
        // stay at 2, although other threads may still have blocks in work.
        const auto encoded = Encoder::encode(
            record, test_key(), [&](QByteArrayView) { return ++calls < refused_call; }, options);
        EXPECT_FALSE(encoded.ok()) << refused_call;
        EXPECT_EQ(calls, refused_call) << "nothing is written after a refused write";
    }
    // One counter serves both encodings below, and this sink accepts everything. The array has to
    // be refused before any write, so the single call counted belongs to the record with the bad
    // text.
    int calls = 0;
    EXPECT_FALSE(Encoder::encode(ordered_json::array(), test_key(), [&](QByteArrayView) { return ++calls > 0; }).ok());
    EXPECT_FALSE(Encoder::encode(ordered_json{{"bad", "\xff"}}, test_key(), [&](QByteArrayView) {
        return ++calls > 0;
    }).ok());
    EXPECT_EQ(calls, 1) << "only the gzip header went out before the bad text was found";
}

TEST(FormatModelFileEncoder, AFileWhoseContentALoadWouldRefuseIsNotMade)
{
    // What a load inflates is the content; the limit is the load's own.
    const ordered_json record = record_of_token_size(3 * run + 9);
    const auto whole = pipelined(record, 2);
    ASSERT_TRUE(whole.ok());
    const auto inflated = Format::Gzip::decompress(whole.value());
    ASSERT_TRUE(inflated.ok());
    const qsizetype content = inflated.value().size();
    // content_size works from the token's size in bytes alone, and must predict exactly what
    // inflating the finished file gives.
    ASSERT_EQ(Encoder::content_size(3 * run + 9), content);
    EXPECT_EQ(Format::Gzip::decompress(whole.value(), content - 1).ok(), false) << "a load with that limit refuses it";

    struct Row {
        const char *what;
        qsizetype limit;
        bool made;
    };
    // The limit is inclusive: content of exactly that size is made, and one byte less room refuses
    // it.
    const Row rows[] = {
        {"the content exactly at the limit", content, true},
        {"one byte past it", content - 1, false},
        {"far past it", 1000, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        qsizetype written = 0;
        const auto encoded = pipelined(record, 2, row.limit, &written);
        EXPECT_EQ(encoded.ok(), row.made);
        if (!row.made) {
            EXPECT_TRUE(encoded.error().contains("too large")) << encoded.error().toStdString();
        }
        // The token alone is far beyond 1000 bytes, so the refusal must come early. Fewer than 64
        // bytes leaves room for the gzip header but for none of the compressed blocks.
        if (row.limit == 1000) {
            EXPECT_LT(written, 64) << "refused as the text was made, before any block went out";
        }
    }
}

TEST(FormatModelFileEncoder, TheLeastContentOfPicturesNeverPassesTheFilesContent)
{
    // A record holding, as the export writes them, the Base64 texts of files of these sizes.
    const auto record_of = [](const std::vector<qint64> &sizes) {
        ordered_json record{{"id", 0}, {"children", ordered_json::array()}};
        for (const qint64 size : sizes) {
            const QByteArray bytes(qsizetype(size), '\x7f');
            record["children"].push_back(
                {{"module_window",
                  {{"image_filename", "p.png"},
                   {"bin_img", Format::Base64::encode(bytes, Format::Base64::Alphabet::Standard).toStdString()}}}});
        }
        return record;
    };
    // Sizes 0 to 4 go through the Base64 padding: 1, 2 and 3 bytes all take 4 characters and 4
    // bytes take 8. Padding counts per picture, so three pictures of 1 byte take 12 characters
    // where one of 3 bytes takes 4.
    const std::vector<std::vector<qint64>> cases{
        {}, {0}, {1}, {2}, {3}, {4}, {1, 1, 1}, {2, 5, 7}, {100, 200, 300}, {65536, 1}, {run, run + 1, 3 * run},
    };
    for (const std::vector<qint64> &sizes : cases) {
        const auto file = pipelined(record_of(sizes), 2);
        ASSERT_TRUE(file.ok()) << file.error().toStdString();
        const auto content = Format::Gzip::decompress(file.value());
        ASSERT_TRUE(content.ok());
        // The estimate may be too low but not too high, since a bound above the real size would
        // rule out a file that fits.
        EXPECT_LE(Encoder::least_content_size(sizes), content.value().size()) << ::testing::PrintToString(sizes);
    }

    // Sizes whose content no qsizetype counts are never counted as a small one.
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    // A picture passes through Base64 three times, in the record, the token and the content, and
    // grows by 64/27, about 2.37 times. Half of the largest number is thus already too much,
    // although the sizes in most of these rows can still be added without overflow. The result
    // must stay at the maximum and not wrap around to a small number.
    for (const std::vector<qint64> &sizes :
         std::vector<std::vector<qint64>>{{most}, {most / 2, 1}, {most / 4, most / 4}, {most / 3, most / 3, most / 3}}) {
        EXPECT_EQ(Encoder::least_content_size(sizes), std::numeric_limits<qsizetype>::max())
            << ::testing::PrintToString(sizes);
    }
}
