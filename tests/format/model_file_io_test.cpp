/*
 * Checks the file side of saving and loading a model: encoding with progress reports, reading a
 * path within a size limit, and replacing a file only by a complete new one. Real files, links, a
 * pipe and folders are set up in a temporary folder that is removed when the test ends. Results
 * are cross-checked with ModelFileCodec, so both must agree on the format. After each failed write
 * the tests look at the old file's bytes and at the folder's listing.
 */
#include "FormatTestSupport.h"
#include "format/ModelFileCodec.h"
#include "format/ModelFileIO.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

using namespace format_test;
using nlohmann::ordered_json;
namespace IO = Format::ModelFileIO;

namespace {

// The picture's 300 000 characters make the record much larger than its other fields would, and
// the title holds a three-byte UTF-8 character.
ordered_json record_with_picture()
{
    ordered_json root;
    root["id"] = 0;
    root["window_title"] = "Root \xe2\x82\xac";
    root["module_window"] = {{"type_combo", 0}, {"precision_spinbox", 0.8},
                             {"image_bin", QByteArray(300000, 'A').toStdString()}};
    root["model_options"] = {{"z", {{"name", "z"}, {"default", 3.0}}}};
    root["children"] = ordered_json::array();
    return root;
}

// A failing ASSERT here ends only this helper and not the test that called it, though the test is
// still marked as failed. The file is flushed and closed when the helper returns, so its bytes can
// be read straight afterwards.
void write_bytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray bytes_of(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

} // namespace

TEST(FormatModelFileIO, EncodeReportsItsLayersAndDecodesBack)
{
    std::vector<int> progress;
    const auto file = IO::encode(record_with_picture(), test_key(),
                                 [&](int value) { progress.push_back(value); });
    ASSERT_TRUE(file.ok()) << file.error().toStdString();
    EXPECT_EQ(progress, (std::vector<int>{80, 85}));
    const auto back = Format::ModelFileCodec::decode(file.value(), test_key());
    ASSERT_TRUE(back.ok()) << back.error().toStdString();
    EXPECT_EQ(back.value(), record_with_picture());

    // Emptied so that the check below sees only the refused call: an array must be turned down
    // before the first progress report.
    progress.clear();
    const auto refused = IO::encode(ordered_json::array(), test_key(),
                                    [&](int value) { progress.push_back(value); });
    EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(progress.empty());
}

TEST(FormatModelFileIO, OnlyRegularFilesWithinTheLimitAreRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString plain = dir.filePath("model.zpk");
    // Ten bytes, which the limits of 10 and 9 in the table are chosen around.
    write_bytes(plain, "0123456789");
    const QString empty = dir.filePath("empty.zpk");
    write_bytes(empty, QByteArray());
    const QString link = dir.filePath("link.zpk");
    // The link points at the regular file. It must be judged by its target, so it reads like the
    // file itself.
    ASSERT_TRUE(QFile::link(plain, link));
    const QString pipe = dir.filePath("pipe.zpk");
    // Nothing ever writes to this pipe, so a reader that simply opened it would wait for good.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.zpk"));

    struct Row {
        const char *name;
        QString path;
        qsizetype limit;
        bool ok;
        QByteArray content;
    };
    // The limit is inclusive: ten bytes pass with a limit of 10 and fail with 9. An empty file
    // counts as read here, since this function does not judge the content. The device would supply
    // bytes without end, so it has to be refused for its kind.
    const Row rows[] = {
        {"regular file", plain, 100, true, "0123456789"},
        {"exactly at the limit", plain, 10, true, "0123456789"},
        {"over the limit", plain, 9, false, {}},
        {"empty file", empty, 100, true, QByteArray()},
        {"link to a regular file", link, 100, true, "0123456789"},
        {"named pipe", pipe, 100, false, {}},
        {"folder", dir.filePath("folder.zpk"), 100, false, {}},
        {"endless device", QStringLiteral("/dev/zero"), 100, false, {}},
        {"missing", dir.filePath("absent.zpk"), 100, false, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto read = IO::read_regular_file(row.path, row.limit);
        // On a refusal the message must contain the path, whatever the cause was.
        EXPECT_EQ(read.ok(), row.ok) << read.error().toStdString();
        if (row.ok && read.ok())
            EXPECT_EQ(read.value(), row.content);
        else
            EXPECT_TRUE(read.error().contains(row.path)) << read.error().toStdString();
    }
}

TEST(FormatModelFileIO, ReadGivesTheRecordAndRefusesWhatIsNoModel)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("model.zpk");
    // Written by the codec and read by the other interface, so the test would notice if the two
    // differed in format.
    ASSERT_TRUE(Format::ModelFileCodec::write_file(path, record_with_picture(), test_key()).ok());
    const auto back = IO::read(path, test_key());
    ASSERT_TRUE(back.ok()) << back.error().toStdString();
    EXPECT_EQ(back.value(), record_with_picture());

    EXPECT_FALSE(IO::read(path, other_key()).ok());
    EXPECT_FALSE(IO::read(dir.path(), test_key()).ok());
    // An empty regular file passes read_regular_file, as the table of the previous test shows, but
    // it holds no model. The refusal here therefore comes from decoding.
    write_bytes(path, QByteArray());
    EXPECT_FALSE(IO::read(path, test_key()).ok());
}

TEST(FormatModelFileIO, AFailedWriteLeavesTheOldFileWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("model.zpk");
    // The first write finds no file at that path and creates it; the second has to replace it.
    ASSERT_TRUE(IO::write_atomically(path, "old content").ok());
    const auto replaced = IO::write_atomically(path, "new content");
    ASSERT_TRUE(replaced.ok()) << replaced.error().toStdString();
    EXPECT_EQ(replaced.value(), path);
    // The new text has the same length as the old, so only the content can tell them apart.
    EXPECT_EQ(bytes_of(path), "new content");

    // A parent that is a regular file: refused whoever runs the test.
    const auto under_file = IO::write_atomically(path + "/inner.zpk", "x");
    ASSERT_FALSE(under_file.ok());
    EXPECT_TRUE(under_file.error().contains("inner.zpk"));
    EXPECT_EQ(bytes_of(path), "new content");
    // A folder in the file's place is not replaced either.
    ASSERT_TRUE(QDir(dir.path()).mkdir("taken.zpk"));
    EXPECT_FALSE(IO::write_atomically(dir.filePath("taken.zpk"), "x").ok());
    EXPECT_TRUE(QFileInfo(dir.filePath("taken.zpk")).isDir());
    // The filter lists files only, so the folder "taken.zpk" does not appear. A partly written
    // file left visible beside the model would show up as a second name.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot),
              QStringList{"model.zpk"});
}

TEST(FormatModelFileIO, ARecordIsWrittenAsItIsEncodedAndOnlyAWholeFileReplacesTheOld)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("model.zpk");
    std::vector<int> progress;
    // Not const, because write_record empties the record it is given. Comparisons after the call
    // need a fresh one from record_with_picture.
    ordered_json record = record_with_picture();
    bool asked = false;
    const auto written = IO::write_record(
        path, record, test_key(), [&](int value) { progress.push_back(value); },
        [&] {
            // This callback runs after the text is made and before the record is released, so the
            // record must still be complete here.
            EXPECT_EQ(record, record_with_picture()) << "whole until it may be released";
            asked = true;
        });
    ASSERT_TRUE(written.ok()) << written.error().toStdString();
    EXPECT_EQ(written.value(), path);
    EXPECT_TRUE(asked);
    // Once the text exists the record is no longer needed, and setting it to null frees its memory
    // before the rest of the work is done. A caller that still needs the record must keep a copy.
    EXPECT_TRUE(record.is_null()) << "released once its text was made";
    EXPECT_EQ(progress, (std::vector<int>{80, 85}));
    // Kept for the comparison at the end. Each encoding takes a new IV, so equal bytes there mean
    // that the file was not written again at all.
    const QByteArray old_bytes = bytes_of(path);
    EXPECT_EQ(Format::ModelFileCodec::decode(old_bytes, test_key()).value(), record_with_picture());

    // A record that cannot be written and a path that cannot be written both leave the
    // old file whole and nothing beside it.
    ordered_json array = ordered_json::array();
    // Fails on the record's type, while the next one fails on text that is not UTF-8. The path is
    // good in both cases, so only the record can be the cause.
    EXPECT_FALSE(IO::write_record(path, array, test_key()).ok());
    ordered_json bad{{"bad", "\xff"}};
    EXPECT_FALSE(IO::write_record(path, bad, test_key()).ok());
    // Filled again because the successful write left it null. A null record would be refused for
    // its type, and the path would not be what is tested.
    record = record_with_picture();
    const auto under_file = IO::write_record(path + "/inner.zpk", record, test_key());
    ASSERT_FALSE(under_file.ok());
    EXPECT_TRUE(under_file.error().contains("inner.zpk"));
    EXPECT_EQ(bytes_of(path), old_bytes);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{"model.zpk"});
}
