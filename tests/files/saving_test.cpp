/*
 * Saves models to real files in a temporary folder and checks after each save the file's bytes,
 * the tab's current file and hash, its busy state, its progress dialog and the message shown. Some
 * tests hand a record straight to Storing::start_save, others go through save_model as the buttons
 * do, and one runs a SaveWorker by itself and gives its result to handle_storing_result. The
 * writing goes on after start_save and save_model return, so a test waits with wait_for_saves or
 * finish_save before it reads the file. The failure tests first write an old model and compare its
 * bytes afterwards, because a failed save has to leave that file whole.
 */
#include "FilesFixture.h"
#include "FullDisk.h"
#include "FormatTestSupport.h"
#include "TreeHelpers.h"
#include "gui/canvas/BotModules.h"
#include "gui/widgets/CQDialog.h"
#include "gui/widgets/Loader.h"
#include "gui/canvas/SaveWorker.h"
#include "gui/canvas/Storing.h"
#include "format/Gzip.h"
#include "format/ModelFileCodec.h"
#include "model/Node.h"
#include "model/RecordExport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <optional>
#include <vector>

using namespace files_test;
using nlohmann::ordered_json;

namespace {

using Saving = FilesFixture;

// The filter half of the ModelFilePath values built here. The same constant goes into the save and
// into the expected value, so the two can be compared as whole values.
const QString filter = QStringLiteral("ZPK (*.zpk)");

// Reads a model file back with the test key. The check is an EXPECT because an ASSERT cannot leave
// a function that returns a value; after a failed read the caller gets a null record, which then
// fails its comparison with the expected model as well.
ordered_json decoded(const QString &path)
{
    const auto record = Format::ModelFileCodec::read_file(path, format_test::test_key());
    EXPECT_TRUE(record.ok()) << record.error().toStdString();
    return record ? record.value() : ordered_json();
}

// Both sentences end in a blank line, after which the message goes on with its reason. They are
// compared with startsWith, so the wording that follows is left to `reason`.
const QString unwritable = QStringLiteral("The model could not be saved, because that file cannot be written.\n\n");
const QString no_room =
    QStringLiteral("The model could not be saved, because there is no room left on the disk for the file.\n\n");

// One way for a save to fail: where it goes, what the message must say and, for the last rows,
// which error the disk gives. A row that stops early takes the defaults of the members it leaves
// out.
struct Target {
    const char *name;
    // Handed to the save as it stands; in the rows about the disk it is the kept file itself.
    QString target;
    // The first words of the message, then what its reason says.
    QString sentence = unwritable;
    // Left out by the rows for which the opening words are enough.
    QString reason = {};
    // The system refuses every write into the file's folder with this error (0: none).
    int refused_with = 0;
    // Instead, the disk has no inode left: it refuses to make a file there.
    bool no_inodes = false;
};

// Where no model file can be written, next to the written file `kept` in `dir`.
std::vector<Target> unwritable_targets(const QString &kept, const QTemporaryDir &dir)
{
    // The first three rows fail through the path alone: its parent is a regular file, it is itself
    // a folder, or its parent does not exist. The other four aim at `kept`, so there the old file
    // is the one at risk and the refusal has to come from RefusingDisk. The message is the same
    // whether the write or the making of the file is refused: ENOSPC says "full" in both rows,
    // EDQUOT says "quota" in both.
    return {
        {"parent is a regular file", kept + "/inner.zpk"},
        {"a folder in the file's place", dir.path()},
        {"missing parent folder", dir.filePath("missing/model.zpk")},
        {"a full disk", kept, no_room, "the disk that holds " + dir.path() + " is full", ENOSPC},
        {"a used-up disk quota", kept, no_room,
         "your disk quota on the disk that holds " + dir.path() + " is used up", EDQUOT},
        {"a disk without inodes", kept, no_room, "the disk that holds " + dir.path() + " is full", ENOSPC, true},
        {"a used-up quota of files", kept, no_room,
         "your disk quota on the disk that holds " + dir.path() + " is used up", EDQUOT, true},
    };
}

// While it lives, the disk of `dir` refuses as `row` says.
struct RefusingDisk {
    // Makes at most one of the two members. ENOSPC with no_inodes set makes a NoInodes, ENOSPC
    // alone makes a FullDisk, and 0 makes neither, so the rows that fail through their path run on
    // the ordinary disk.
    RefusingDisk(const Target &row, const QTemporaryDir &dir)
    {
        if (row.refused_with != 0 && row.no_inodes)
            no_inodes.emplace(dir.path(), row.refused_with);
        else if (row.refused_with != 0)
            full.emplace(dir.path(), row.refused_with);
    }
    // Optional, so that a refusal begins when the constructor emplaces a member and ends when this
    // object is destroyed.
    std::optional<FullDisk> full;
    std::optional<NoInodes> no_inodes;
};

// Saves a first model to `path`, as the file a later save must keep, and gives its bytes.
QByteArray saved_old_model(BotModules *tab, const QString &path)
{
    // Callers set saved_file_path and model_hash themselves after this, so the state this first
    // save leaves in the tab does not count in their checks.
    tab->storing_instance->start_save(tab, {path, filter}, sample_record("Old"), "old");
    // Has to come before the bytes are read: start_save leaves the writing to a worker, and the
    // file may not be there yet when it returns.
    tab->storing_instance->finish_save();
    return file_bytes(path);
}

// Follows one save from its start to its result: busy while it runs, then the written file, the
// adopted path and hash, and the progress dialog gone.
TEST_F(Saving, AWrittenFileBecomesTheCurrentFileWithTheHashOfItsExport)
{
    const QString path = dir.filePath("model"); // no ending is added
    tab->model_hash = QStringLiteral("before");
    // Progress shows in the progress dialog the tab has.
    tab->progress_dialog = new QProgressDialog(tab);
    // Filled from valueChanged, which fires when the bar's value changes, so a step given twice in
    // a row would be listed once.
    std::vector<int> progress;
    // QProgressDialog has no signal for its value, so the bar inside it is watched instead.
    QObject::connect(tab->progress_dialog->findChild<QProgressBar *>(), &QProgressBar::valueChanged, tab,
                     [&](int value) { progress.push_back(value); });
    tab->storing_instance->start_save(tab, {path, filter}, sample_record("Root"), "hash at export");
    EXPECT_TRUE(tab->is_busy());
    wait_for_saves();

    // The whole record is compared, so a field lost on the way through the file shows here.
    EXPECT_EQ(decoded(path), sample_record("Root"));
    ASSERT_TRUE(tab->saved_file_path.has_value());
    EXPECT_EQ(*tab->saved_file_path, ModelFilePath(path, filter));
    // The hash is the one taken at the export, not one taken when the result arrived: an
    // edit made while the file was written stays unsaved.
    EXPECT_EQ(tab->model_hash, QStringLiteral("hash at export"));
    // The steps of the writing alone. The values up to 75 belong to the export in save_model,
    // which this test does not call.
    EXPECT_EQ(progress, (std::vector<int>{80, 85, 100}));
    EXPECT_FALSE(tab->is_busy());
    EXPECT_EQ(tab->progress_dialog, nullptr);
}

// The state is set anew for each row and must be the same at its end: path, hash, bytes and an
// idle tab, with one message. In the rows that aim at `path` itself, a save that emptied the file
// before it failed would show in the bytes.
TEST_F(Saving, AFailedSaveReportsOnceAndKeepsTheOldFileAndState)
{
    const QString path = dir.filePath("kept.zpk");
    const QByteArray old_bytes = saved_old_model(tab, path);
    ASSERT_FALSE(old_bytes.isEmpty());

    for (const Target &row : unwritable_targets(path, dir)) {
        SCOPED_TRACE(row.name);
        tab->saved_file_path = ModelFilePath(path, filter);
        tab->model_hash = QStringLiteral("before");
        // Made anew for each row and before the save starts, so that boxes.texts holds the
        // messages of this row alone.
        BoxAnswerer boxes;
        {
            // The inner block ends the refusal once the save is over, so that the checks below and
            // the next row meet the ordinary disk.
            const RefusingDisk refusing(row, dir);
            tab->storing_instance->start_save(tab, {row.target, filter}, sample_record("New"), "new");
            wait_for_saves();
        }
        EXPECT_EQ(boxes.texts.size(), 1);
        // value(0) gives a default string where no message came, so the checks below fail instead
        // of reading past the end of the list.
        const QString text = boxes.texts.value(0);
        EXPECT_TRUE(text.startsWith(row.sentence)) << text.toStdString();
        EXPECT_TRUE(text.contains(row.reason)) << text.toStdString();
        EXPECT_EQ(*tab->saved_file_path, ModelFilePath(path, filter));
        EXPECT_EQ(tab->model_hash, QStringLiteral("before"));
        EXPECT_EQ(file_bytes(path), old_bytes);
        EXPECT_FALSE(tab->is_busy());
    }
}

// Runs the worker without Storing, because the record, the replaced pictures and the content limit
// can then be set by hand. Each row is checked twice: the worker must report an error and leave
// the folder as it was, and the tab must keep its file and hash when it is given that result.
TEST_F(Saving, AModelALoadWouldRefuseOrWithoutItsHashIsNotSaved)
{
    const QString path = dir.filePath("kept.zpk");
    const QByteArray old_bytes = saved_old_model(tab, path);
    ASSERT_FALSE(old_bytes.isEmpty());
    // Hidden files are listed too, so that a temporary file left behind under a dotted name would
    // show.
    const QStringList files_before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);

    ordered_json many = sample_record("Many");
    // A copy and not a reference, since the next line throws away the array it came from.
    const ordered_json leaf = many["children"][0];
    many["children"] = ordered_json::array();
    // With the root counted as well, this many children make at least max_loaded_modules + 1
    // modules, just past what a load takes.
    for (int i = 0; i < BotModules::max_loaded_modules; ++i)
        many["children"].push_back(leaf);
    // A picture name the hash cannot take (not UTF-8), as the export handed it over.
    std::vector<model::ReplacedPicture> unhashable{{0, ordered_json("\xff"), std::nullopt}};

    struct Row {
        const char *name;
        ordered_json record;
        std::optional<std::vector<model::ReplacedPicture>> replaced;
        qsizetype max_content_size;
        const char *reason;
    };
    // Each row breaks one rule. The last two keep the full content limit, so that their refusal
    // has to come from the module count or from the hash and not from the size.
    const Row rows[] = {
        // The content limit stands lower here than the load's 512 MiB.
        {"content past what a load takes", sample_record("New"), std::nullopt, 100000, "too large"},
        {"more modules than a load takes", many, std::nullopt, Format::Gzip::max_inflated_size, "modules"},
        {"a hash that cannot be taken", sample_record("New"), unhashable, Format::Gzip::max_inflated_size, "hash"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SaveWorker worker(format_test::test_key(), {path, filter});
        // The number and the generation tell which save and which model a result belongs to. They
        // are set to the tab's current ones, so that handle_storing_result below takes the result
        // for that of the tab's latest save.
        worker.identity.save_number = ++tab->save_count;
        worker.identity.model_generation = tab->model_generation;
        worker.data = row.record;
        worker.replaced_pictures = row.replaced;
        worker.max_content_size = row.max_content_size;
        // Attached before the worker starts, so that the result cannot be missed. QSignalSpy
        // connects directly and records in the emitting thread, so wait() is enough and no events
        // have to be processed.
        QSignalSpy results(worker.save_signals.get(), &SaveSignals::result);
        worker.start();
        ASSERT_TRUE(worker.wait(60000));
        ASSERT_EQ(results.size(), 1);
        const SaveResult result = results[0][0].value<SaveResult>();
        // An error and no file: the tab would adopt a file named here as its current one.
        EXPECT_FALSE(result.file.has_value());
        ASSERT_TRUE(result.error.has_value());
        EXPECT_TRUE(result.error->contains(row.reason)) << result.error->toStdString();
        EXPECT_EQ(file_bytes(path), old_bytes);
        // The same list as before the save means that neither a new file nor a half-written
        // temporary one was left.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), files_before);

        // The tab keeps its file and its hash: the model stays unsaved.
        tab->saved_file_path = ModelFilePath(path, filter);
        tab->model_hash = QStringLiteral("before");
        BoxAnswerer boxes;
        // Given to the tab by hand, as this test connected the worker's signals to the spy alone.
        tab->handle_storing_result(result);
        EXPECT_EQ(boxes.texts.size(), 1);
        EXPECT_EQ(*tab->saved_file_path, ModelFilePath(path, filter));
        EXPECT_EQ(tab->model_hash, QStringLiteral("before"));
    }
    // Drops the made-up hash, so that nothing after this test compares the model with it.
    tab->model_hash.reset();
}

// A sparse file of `size` bytes: its size is known at once, and its blocks take no room.
void sparse_file(const QString &path, qint64 size)
{
    // resize() extends the file without writing to it. The ASSERTs need a function that returns
    // void, and they leave this helper, not the test that called it.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(size));
}

// The refusal has to come from the sizes of the picture files, before they are read: it is timed,
// and it must leave no file, no progress dialog and no busy tab behind.
TEST_F(Saving, PicturesTooLargeForAModelFileAreRefusedAtOnce)
{
    const QString path = dir.filePath("kept.zpk");
    const QByteArray old_bytes = saved_old_model(tab, path);
    ASSERT_FALSE(old_bytes.isEmpty());

    // Two pictures of 120 MiB: Base64 in the record, whose token is Base64 twice in the
    // file, they alone make more content than the 512 MiB a load takes.
    const tree_helpers::Placed root = tree_helpers::root_of(tab);
    // Base64 makes 4 bytes of 3, three times over: 120 MiB become 160, then about 213, then about
    // 284. One picture would stay below 512 MiB; two make about 569 and pass it.
    for (int i = 0; i < 2; ++i) {
        const QString picture = dir.filePath(QStringLiteral("large-%1.png").arg(i));
        sparse_file(picture, qint64(120) * 1024 * 1024);
        const tree_helpers::Placed image = tree_helpers::attach_child(root, 300 + 300 * i, 200);
        // The picture's path is set on an Image module; were a new module of another type, the
        // model might not carry the picture and the test would prove nothing.
        ASSERT_EQ(image.node->record.type, model::ModuleType::Image);
        image.node->record.image_path = picture.toStdString();
    }
    const QStringList files_before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    tab->saved_file_path = ModelFilePath(path, filter);
    tab->model_hash = QStringLiteral("before");

    BoxAnswerer boxes;
    QElapsedTimer taken;
    taken.start();
    tab->save_model(true);
    // The wait is far longer than the second allowed below, so that a slow refusal fails with the
    // time it took and not with a bare timeout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.texts.isEmpty(); }, 600000));
    // Read before wait_for_saves, so that it covers the time up to the message and nothing after
    // it.
    const qint64 refused_after = taken.elapsed();
    wait_for_saves();

    EXPECT_LT(refused_after, 1000) << "refused after " << refused_after << " ms";
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("The model could not be saved.\n\nthe model is too large for a "
                                                      "model file: its content would pass 512 MiB, more than a load "
                                                      "takes")});
    EXPECT_EQ(file_bytes(path), old_bytes);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), files_before);
    EXPECT_EQ(*tab->saved_file_path, ModelFilePath(path, filter));
    EXPECT_EQ(tab->model_hash, QStringLiteral("before"));
    EXPECT_EQ(tab->progress_dialog, nullptr);
    EXPECT_FALSE(tab->is_busy());
    tab->model_hash.reset();
}

// Tries the limit from both sides. The check made beforehand may refuse a model only if the worker
// would refuse it too, and both must use the same words.
TEST_F(Saving, PicturesAreRefusedAtOnceOnlyWhereTheFileWouldBeRefusedAndSaidTheSameWay)
{
    // A root and an Image module whose picture is a file of 3000 bytes.
    const QString picture = dir.filePath("picture.png");
    {
        QFile file(picture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(QByteArray(3000, 'p')), 3000);
    }
    const tree_helpers::Placed root = tree_helpers::root_of(tab);
    const tree_helpers::Placed image = tree_helpers::attach_child(root, 300, 200);
    image.node->record.image_path = picture.toStdString();

    // The content of this model's file: the most a load could be allowed to take for it to
    // be saved.
    const QString measured = dir.filePath("measured.zpk");
    // Saves the model once under the limit that stands and measures the result, which gives the
    // exact size for the rows below without repeating how the content is put together.
    tab->saved_file_path = ModelFilePath(measured, filter);
    tab->save_model(true);
    wait_for_saves();
    const auto content = Format::Gzip::decompress(file_bytes(measured));
    ASSERT_TRUE(content.ok()) << content.error().toStdString();
    const qsizetype content_size = content.value().size();

    const QString path = dir.filePath("kept.zpk");
    struct Row {
        const char *name;
        bool with_picture;
        qsizetype limit;
        bool saved;
        // Refused before a worker was made: no picture read, nothing encoded.
        bool at_once;
    };
    // The picture's 3000 bytes pass a limit of 1000 before any encoding, so the last row is
    // refused at once. At content_size - 1 the picture's share still fits and the excess shows
    // when the content is made; without a picture there is nothing to judge beforehand. Both of
    // these need a worker.
    const Row rows[] = {
        {"the content exactly at the limit", true, content_size, true, false},
        {"one byte past it, which the picture alone does not show", true, content_size - 1, false, false},
        {"no picture, the rest of the model past the limit", false, 1000, false, false},
        {"the picture alone past the limit", true, 1000, false, true},
    };
    QStringList refusals_at_1000;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        image.node->record.image_path =
            row.with_picture ? std::optional<std::string>(picture.toStdString()) : std::nullopt;
        // Back to the full limit before the old model is saved, since the limit of the row before
        // could refuse that save. The row's own limit is set after it.
        tab->storing_instance->max_content_size = Format::Gzip::max_inflated_size;
        const QByteArray old_bytes = saved_old_model(tab, path);
        tab->storing_instance->max_content_size = row.limit;
        tab->saved_file_path = ModelFilePath(path, filter);
        tab->model_hash = QStringLiteral("before");
        // Read after the old model's save, so that only the save below can raise it.
        const int saves_before = tab->save_count;
        BoxAnswerer boxes;
        tab->save_model(true);
        wait_for_saves();
        // A save that gets as far as a worker takes a number; one refused beforehand does not.
        EXPECT_EQ(tab->save_count, saves_before + (row.at_once ? 0 : 1));
        EXPECT_FALSE(tab->is_busy());
        if (row.saved) {
            EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("; ").toStdString();
            // The same model as the measured one, so its content has the same size and lies
            // exactly at the limit.
            EXPECT_EQ(Format::Gzip::decompress(file_bytes(path)).value().size(), content_size);
            continue;
        }
        ASSERT_EQ(boxes.texts.size(), 1);
        EXPECT_TRUE(boxes.texts[0].startsWith("The model could not be saved.\n\nthe model is too large for a model "
                                              "file: its content would pass "))
            << boxes.texts[0].toStdString();
        // One message, and no progress dialog on the screen when it opened.
        EXPECT_EQ(boxes.progress_shown, QList<bool>{false});
        EXPECT_EQ(file_bytes(path), old_bytes);
        EXPECT_EQ(tab->model_hash, QStringLiteral("before"));
        // Two rows have this limit, one refused by the worker and one at once. Their texts are
        // kept for the comparison after the loop.
        if (row.limit == 1000)
            refusals_at_1000 << boxes.texts[0];
    }
    ASSERT_EQ(refusals_at_1000.size(), 2);
    EXPECT_EQ(refusals_at_1000[0], refusals_at_1000[1]) << "said at once as when found while written";
    // The message names the limit in force: 1000 bytes here, 512 MiB in the test before.
    EXPECT_TRUE(refusals_at_1000[0].contains("1000 bytes")) << refusals_at_1000[0].toStdString();
    tab->model_hash.reset();
}

// Runs the same failures through save_model, which also has a progress dialog to close. It must be
// gone before the message opens, or it would stand beside it while the message waits for an
// answer.
TEST_F(Saving, AFailedSaveClosesItsProgressDialogBeforeSayingWhy)
{
    const QString path = dir.filePath("kept.zpk");
    tab->storing_instance->start_save(tab, {path, filter}, sample_record("Old"), "old");
    wait_for_saves();
    const QByteArray old_bytes = file_bytes(path);
    for (const Target &row : unwritable_targets(path, dir)) {
        SCOPED_TRACE(row.name);
        // Save writes to the tab's current file, so the failing target is made the current one
        // here.
        tab->saved_file_path = ModelFilePath(row.target, filter);
        BoxAnswerer boxes;
        {
            const RefusingDisk refusing(row, dir);
            // The whole save as the Save button starts it: progress dialog, export, worker.
            tab->save_model(true);
            wait_for_saves();
        }
        EXPECT_EQ(file_bytes(path), old_bytes) << "the old file stays whole";
        // An ASSERT, because the lines below read the first text.
        ASSERT_EQ(boxes.texts.size(), 1);
        EXPECT_TRUE(boxes.texts[0].startsWith(row.sentence)) << boxes.texts[0].toStdString();
        EXPECT_TRUE(boxes.texts[0].contains(row.target));
        EXPECT_EQ(boxes.progress_shown, QList<bool>{false});
        EXPECT_EQ(tab->progress_dialog, nullptr);
        EXPECT_FALSE(tab->is_busy());
    }
}

TEST_F(Saving, TwoSavesBackToBackLeaveTheSecondModel)
{
    const QString path = dir.filePath("twice.zpk");
    tab->storing_instance->start_save(tab, {path, filter}, sample_record("First"), "first");
    // Started without waiting for the first. start_save does not turn a second save away as
    // save_model does on a busy tab, so the later record has to end up in the file and its hash in
    // the tab.
    tab->storing_instance->start_save(tab, {path, filter}, sample_record("Second"), "second");
    wait_for_saves();
    EXPECT_EQ(decoded(path), sample_record("Second"));
    EXPECT_EQ(tab->model_hash, QStringLiteral("second"));
    EXPECT_FALSE(tab->is_busy());
}

TEST_F(Saving, AResultArrivingAfterANewModelIsNotAdopted)
{
    const QString path = dir.filePath("stale.zpk");
    tab->storing_instance->start_save(tab, {path, filter}, sample_record("Old model"), "old model");
    // Replaces the model while the result of its save is still to come. The hash read next is the
    // new model's, and the late result must not put "old model" in its place.
    tab->create_new_canvas(true, true);
    const std::optional<QString> new_hash = tab->model_hash;
    wait_for_saves();
    EXPECT_EQ(decoded(path), sample_record("Old model")); // the file itself is written
    EXPECT_FALSE(tab->saved_file_path.has_value());
    EXPECT_EQ(tab->model_hash, new_hash);
    EXPECT_FALSE(tab->is_busy());
    // Carries out deletions still pending from the replaced model before the test ends.
    tree_helpers::flush_deletions();
}

// The complete way of a save, with a root, a child and a grandchild so that the export has some
// depth: progress from 0 to 100, the file equal to an export made afterwards, and a model that
// counts as saved.
TEST_F(Saving, SaveWritesTheExportedModelWithItsProgress)
{
    tree_helpers::Placed root = tree_helpers::root_of(tab);
    tree_helpers::Placed child = tree_helpers::attach_child(root, 300, 200);
    tree_helpers::attach_child(child, 300, 400);
    const QString path = dir.filePath("saved.zpk");
    tab->saved_file_path = ModelFilePath(path, filter);

    // An existing progress dialog is reused: its bar shows every value it was given.
    auto *dialog = new QProgressDialog(tab);
    tab->progress_dialog = dialog;
    std::vector<int> shown;
    QObject::connect(dialog->findChild<QProgressBar *>(), &QProgressBar::valueChanged, tab,
                     [&](int value) { shown.push_back(value); });
    // Becomes null when the dialog is deleted, which the plain pointer could not tell.
    QPointer<QProgressDialog> watched(dialog);
    tab->save_model(true);
    wait_for_saves();

    const auto exported = tab->export_model(false);
    ASSERT_TRUE(exported.ok());
    EXPECT_EQ(decoded(path), exported.value());
    EXPECT_EQ(tab->model_hash, tab->get_hash_of_model());
    EXPECT_FALSE(tab->is_dirty());
    // Guards the indexes below. In a run of 0, 40, 75, 80, 85, 100 the entry at size - 4 is 75,
    // the end of the export, and the last three are the writing.
    ASSERT_GE(shown.size(), 5u);
    EXPECT_EQ(shown.front(), 0);
    EXPECT_EQ(shown[shown.size() - 4], 75);
    EXPECT_EQ(std::vector<int>(shown.end() - 3, shown.end()), (std::vector<int>{80, 85, 100}));
    EXPECT_EQ(tab->progress_dialog, nullptr);
    tree_helpers::flush_deletions();
    EXPECT_TRUE(watched.isNull());
}

TEST_F(Saving, CommandsAskedForWhileTheSaveStartsDoNothing)
{
    tab->saved_file_path = ModelFilePath(dir.filePath("once.zpk"), filter);
    // The save lets pending events through before it exports: a second save queued by
    // then finds the tab busy.
    int second_dialogs = 0;
    const int saves_before = tab->save_count;
    // Runs when save_model lets events through, and not before, so it stands for a click made just
    // as the save begins.
    QTimer::singleShot(0, tab, [&] {
        EXPECT_TRUE(tab->is_busy());
        tab->save_model(false);
        tab->load_model();
        second_dialogs = save_dialogs + open_dialogs;
    });
    tab->save_model(true);
    wait_for_saves();
    EXPECT_EQ(second_dialogs, 0);
    // One save took a number; the one asked for from the timer took none.
    EXPECT_EQ(tab->save_count, saves_before + 1);
    EXPECT_FALSE(tab->is_busy());
}

TEST_F(Saving, TheBusyDialogsOfSaveAndLoadOfferNoCancel)
{
    // A Cancel that only hid the dialog while the file was still written, or the model
    // still replaced, would say the opposite of what happens.
    const QString path = dir.filePath("no-cancel.zpk");
    tab->saved_file_path = ModelFilePath(path, filter);
    tab->save_model(true);
    // save_model has returned, but the result needs the event loop to arrive, so the dialog is
    // still there to look at.
    ASSERT_NE(tab->progress_dialog, nullptr);
    EXPECT_TRUE(tab->progress_dialog->findChildren<QPushButton *>().isEmpty());
    // Nor do Escape and the dialog's close control hide it while the file is written.
    ASSERT_TRUE(tab->progress_dialog->isVisible());
    QTest::keyClick(tab->progress_dialog, Qt::Key_Escape);
    EXPECT_TRUE(tab->progress_dialog->isVisible()) << "Escape hid the save's progress";
    // close() returns false when the widget refuses its close event.
    EXPECT_FALSE(tab->progress_dialog->close());
    EXPECT_TRUE(tab->progress_dialog->isVisible()) << "a close hid the save's progress";
    wait_for_saves();
    ASSERT_TRUE(tab->saved_file_path.has_value());

    std::optional<bool> load_buttons;
    QTimer watch;
    // The loader's dialog is there while load() runs, so a timer looks at it from inside that call
    // and notes what it finds the first time the dialog shows.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const Loader *loader = tab->storing_instance->loader.get();
        if (!load_buttons && loader != nullptr && !loader->dialog.isNull() && loader->dialog->isVisible())
            load_buttons = !loader->dialog->findChildren<QPushButton *>().isEmpty();
    });
    watch.start(1);
    ASSERT_TRUE(tab->storing_instance->load(tab, {path, filter}).has_value());
    watch.stop();
    // Also fails if the dialog was never seen, as load_buttons would then still hold nothing.
    EXPECT_EQ(load_buttons, std::optional<bool>(false));
}

TEST_F(Saving, AnEditMadeWhileTheFileIsWrittenStaysUnsaved)
{
    tree_helpers::Placed root = tree_helpers::root_of(tab);
    tree_helpers::Placed child = tree_helpers::attach_child(root, 300, 200);
    tab->saved_file_path = ModelFilePath(dir.filePath("edited.zpk"), filter);
    // The model is exported before this returns, so the module attached next is in the tab but not
    // in the file.
    tab->save_model(true);
    // The worker writes; the model changes before its result arrives.
    tree_helpers::attach_child(child, 300, 400);
    wait_for_saves();
    // The tab took over the hash of the export, which no longer matches the changed model. A hash
    // taken when the result arrived would have hidden the edit.
    EXPECT_TRUE(tab->is_dirty());
}

TEST_F(Saving, ACancelledDialogChangesNothing)
{
    tab->model_hash = QStringLiteral("before");
    // Without a current file Save has to ask as Save as does, so both calls open the file dialog
    // and two are counted.
    for (bool fast : {false, true}) {
        tab->save_model(fast);
        EXPECT_EQ(tab->progress_dialog, nullptr);
        EXPECT_FALSE(tab->is_busy());
    }
    EXPECT_EQ(save_dialogs, 2);
    EXPECT_EQ(tab->model_hash, QStringLiteral("before"));
    EXPECT_FALSE(tab->saved_file_path.has_value());
}

TEST_F(Saving, NotIntoThePicturesFolder)
{
    ASSERT_TRUE(QDir().mkpath(pictures + "/sub"));
    ASSERT_TRUE(QFile::link(pictures, dir.filePath("pictures-link")));
    struct Row {
        const char *name;
        QString path;
        bool refused;
    };
    // The folder itself decides, not the text of the path: the link and the path with ".." lead
    // into the pictures folder and are refused, while a folder inside it is allowed.
    const Row rows[] = {
        {"directly in it", pictures + "/my_model.zpk", true},
        {"through a link to it", dir.filePath("pictures-link/my_model.zpk"), true},
        {"with .. in the path", pictures + "/sub/../my_model.zpk", true},
        {"in a folder inside it", pictures + "/sub/my_model.zpk", false},
        {"beside it", dir.filePath("my_model.zpk"), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        tab->storing_instance->save_file_dialog = [&] { return ModelFilePath(row.path, filter); };
        // Cleared for each row, or the path adopted by an earlier row would pass for this one's.
        tab->saved_file_path.reset();
        BoxAnswerer boxes;
        tab->save_model(false);
        wait_for_saves();
        EXPECT_EQ(QFileInfo::exists(row.path), !row.refused);
        EXPECT_EQ(tab->saved_file_path.has_value(), !row.refused);
        EXPECT_EQ(boxes.texts.size(), row.refused ? 1 : 0);
        if (row.refused) {
            EXPECT_TRUE(!boxes.texts.isEmpty() && boxes.texts[0].contains("pictures folder"));
        }
        EXPECT_FALSE(tab->is_busy());
        EXPECT_EQ(tab->progress_dialog, nullptr);
        // The first three rows name the same file in different ways, so one left behind would make
        // a later row's exists() check wrong.
        QFile::remove(row.path);
    }
    tab->model_hash.reset();
}

TEST_F(Saving, SaveAsksForAFileOnlyWithoutACurrentOne)
{
    tab->saved_file_path = ModelFilePath(dir.filePath("current.zpk"), filter);
    {
        BoxAnswerer boxes;
        tab->save_model(true); // to the current file, without a dialog
        wait_for_saves();
    }
    EXPECT_EQ(save_dialogs, 0);
    tab->save_model(false); // "Save as" always asks
    EXPECT_EQ(save_dialogs, 1);
}

TEST_F(Saving, NothingStartsWhileTheTabIsBusy)
{
    for (BotModules::Busy busy : {BotModules::Busy::Running, BotModules::Busy::Loading,
                                  BotModules::Busy::Saving}) {
        // Set by hand, with no run, load or save behind it.
        tab->busy = busy;
        tab->save_model(false);
        tab->save_model(true);
        tab->load_model();
        EXPECT_EQ(save_dialogs, 0);
        EXPECT_EQ(open_dialogs, 0);
        // A command that is turned away must leave the state to its owner; setting it to Idle
        // would unlock the tab during a run.
        EXPECT_EQ(tab->busy, busy);
    }
    // Nothing else clears a state that was set by hand.
    tab->busy = BotModules::Busy::Idle;
}

TEST_F(Saving, AMissingOrMalformedKeyIsSaidAndNothingIsAsked)
{
    for (const char *key : {"", "not a key"}) {
        SCOPED_TRACE(key);
        // Set before the new Storing is made, so that this row's value is met whether the key is
        // read in the constructor or in store().
        qputenv("TAVREL_MODEL_KEY", key);
        tab->storing_instance = std::make_unique<Storing>();
        // The new Storing does not have the dialog function set on the old one, so a counting one
        // is put in before store() can ask.
        tab->storing_instance->save_file_dialog = [this] {
            ++save_dialogs;
            return ModelFilePath();
        };
        BoxAnswerer boxes;
        EXPECT_FALSE(tab->storing_instance->store(tab));
        ASSERT_EQ(boxes.texts.size(), 1);
        EXPECT_TRUE(boxes.texts[0].contains("TAVREL_MODEL_KEY")) << boxes.texts[0].toStdString();
        // The message may name the variable but must not show a key.
        EXPECT_FALSE(boxes.texts[0].contains(format_test::key_text()));
        EXPECT_EQ(save_dialogs, 0);
        EXPECT_EQ(tab->progress_dialog, nullptr);
    }
}

TEST_F(Saving, ProgressOutsideASaveIsDropped)
{
    ASSERT_EQ(tab->progress_dialog, nullptr);
    tab->update_progress(50);
    // Built by hand with the tab's current number and generation, so it is accepted and its hash
    // adopted. Neither it nor the progress value above may bring up a dialog when no save made
    // one.
    SaveResult result;
    result.save_number = tab->save_count;
    result.model_generation = tab->model_generation;
    result.file = ModelFilePath(dir.filePath("x.zpk"), filter);
    result.model_hash = "h";
    tab->handle_storing_result(result);
    EXPECT_EQ(tab->progress_dialog, nullptr);
    EXPECT_EQ(tab->model_hash, QStringLiteral("h"));
}

} // namespace
