#include "FilesFixture.h"
#include "FullDisk.h"
#include "FormatTestSupport.h"
#include "TreeHelpers.h"
#include "gui/canvas/BotModules.h"
#include "gui/widgets/CQDialog.h"
#include "gui/widgets/Loader.h"
#include "gui/module/ModuleWindow.h"
#include "gui/pictures/TemplatePictures.h"
#include "model/Node.h"
#include "gui/canvas/Storing.h"
#include "format/Base64.h"
#include "format/Gzip.h"
#include "format/ModelFileCodec.h"
#include "format/ModelFileDecoder.h"
#include "format/ModelFileIO.h"
#include "model/RecordExport.h"
#include "model/PictureFiles.h"
#include "model/RecordImport.h"
#include "model/StagedPictures.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace files_test;
using nlohmann::ordered_json;

namespace {

using Loading = FilesFixture;

const QString filter = QStringLiteral("ZPK (*.zpk)");

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray gzip(const QByteArray &content)
{
    return Format::Gzip::compress(content).value();
}

QStringList entries(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    names.sort();
    return names;
}

QByteArray encoded(const ordered_json &record)
{
    const auto file = Format::ModelFileCodec::encode(record, format_test::test_key());
    EXPECT_TRUE(file.ok()) << file.error().toStdString();
    return file.ok() ? file.value() : QByteArray();
}

// A root record as a fresh canvas exports it.
ordered_json fresh_record()
{
    Node root;
    return model::export_node(root).value();
}

ordered_json with_children(const ordered_json &children)
{
    ordered_json record = fresh_record();
    record["children"] = children;
    return record;
}

// The root and one Image module per entry of `pictures`, each embedding that text as its
// picture.
ordered_json with_embedded_pictures(const std::vector<std::string> &pictures)
{
    Node root;
    for (std::size_t i = 0; i < pictures.size(); ++i)
        model::make_child_node(root, {}).record.type = model::ModuleType::Image;
    ordered_json record = model::export_node(root).value();
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        ordered_json &window = record["children"][i]["module_window"];
        window["image_filename"] = "picture" + std::to_string(i) + ".png";
        window["bin_img"] = pictures[i];
    }
    return record;
}

ordered_json with_values(const ordered_json &values)
{
    ordered_json record = fresh_record();
    for (const auto &[key, value] : values.items())
        record["module_window"][key] = value;
    return record;
}

// Holds the decoding thread of a load, once it has inflated content in hand, until the
// inflate has returned: when the inflate fails, the decoder then reads whatever the inflate
// leaves behind, every time.
class DecoderHeldPastTheInflate
{
public:
    DecoderHeldPastTheInflate()
    {
        Format::ModelFileDecoder::meeting_for_tests = [this](Format::ModelFileDecoder::Meeting meeting) {
            std::unique_lock lock(mutex);
            if (meeting == Format::ModelFileDecoder::Meeting::InflateReturned) {
                inflate_returned = true;
                changed.notify_all();
                return;
            }
            held = true;
            // Bounded, so that a decoder that is waited for elsewhere fails the test
            // rather than hangs it.
            changed.wait_for(lock, std::chrono::seconds(60), [this] { return inflate_returned; });
        };
    }
    ~DecoderHeldPastTheInflate() { Format::ModelFileDecoder::meeting_for_tests = nullptr; }
    DecoderHeldPastTheInflate(const DecoderHeldPastTheInflate &) = delete;
    DecoderHeldPastTheInflate &operator=(const DecoderHeldPastTheInflate &) = delete;

    // Before each load.
    void reset()
    {
        const std::lock_guard lock(mutex);
        inflate_returned = false;
        held = false;
    }
    // Whether the last load's decoder was at work while the inflate went on.
    bool was_held()
    {
        const std::lock_guard lock(mutex);
        return held;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool inflate_returned = false;
    bool held = false;
};

TEST_F(Loading, BadFilesChangeNothingAndSaySo)
{
    const QByteArray good =
        Format::ModelFileCodec::encode(sample_record("Root"), format_test::test_key()).value();
    const QByteArray other_key =
        Format::ModelFileCodec::encode(sample_record("Root"), format_test::other_key()).value();
    QByteArray flipped = good;
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x20);
    // A model whose content runs far past the decoder's first batches (some 28 MB), damaged
    // where the inflate finds it only once the decoder is at work.
    const QByteArray large = encoded(with_embedded_pictures({QByteArray(12 * 1024 * 1024, 'p').toBase64().toStdString()}));
    const qsizetype deflate_start = 10;
    const qsizetype deflate_size = large.size() - deflate_start - 8;
    const auto large_changed_at = [&](qsizetype at, int bits) {
        QByteArray changed = large;
        changed[at] = char(changed[at] ^ bits);
        return changed;
    };
    // The recorded length one short: the stream holds more than the trailer says.
    QByteArray large_length_off = large;
    large_length_off[large.size() - 4] = char(large_length_off[large.size() - 4] - 1);

    // The first sentence of each kind of message, in plain words; the reason follows it.
    const QString not_model = QStringLiteral("This file is not a model file.");
    const QString other_key_or_damaged =
        QStringLiteral("This model was saved with another model-file key, or it is damaged.");
    const QString damaged = QStringLiteral("This model file is damaged.");
    const QString refused = QStringLiteral("This model file holds a model that cannot be loaded.");
    const QString unreadable = QStringLiteral("This file could not be read.");
    struct Row {
        const char *name;
        QByteArray bytes; // written to the file unless `path` is given
        QString path;
        QString sentence;
        bool decoder_at_work = false; // the inflate fails while the decoder has content in hand
    };
    const Row rows[] = {
        {"empty file", QByteArray(), {}, not_model},
        {"plain text", "just some text\n", {}, not_model},
        {"cut short", good.left(good.size() / 2), {}, damaged},
        {"bytes after the member", good + "x", {}, damaged},
        {"a changed byte", flipped, {}, damaged},
        {"written under another key", other_key, {}, other_key_or_damaged},
        {"gzip of text that is not Base64", gzip("not base64 at all!"), {}, not_model},
        {"gzip of Base64 that is no token", gzip(QByteArray("abcd").toBase64()), {}, not_model},
        {"a token of text that is not JSON",
         gzip(Format::Base64::encode(format_test::handmade_token("not json", true),
                                     Format::Base64::Alphabet::Standard)),
         {}, damaged},
        {"a record without module_window", encoded({{"id", 0}, {"children", ordered_json::array()}}), {}, refused},
        {"a child that is no record", encoded(with_children(ordered_json::array({1}))), {}, refused},
        {"a spin box holding text", encoded(with_values({{"max_time_to_wait", "many"}})), {}, refused},
        {"a picture that is not Base64", encoded(with_embedded_pictures({"@@@@"})), {}, refused},
        // The first picture is written aside before the second is found bad.
        {"a second picture not Base64 in its last group",
         encoded(with_embedded_pictures({QByteArray(3000, 'p').toBase64().toStdString(), "cGljcGl="})), {},
         refused},
        {"a folder", {}, dir.path(), not_model},
        {"a named pipe", {}, dir.filePath("pipe.zpk"), not_model},
        {"a missing file", {}, dir.filePath("absent.zpk"), unreadable},
        {"large: a bit of the CRC", large_changed_at(large.size() - 8, 0x01), {}, damaged, true},
        {"large: a byte changed early in the deflate data",
         large_changed_at(deflate_start + deflate_size / 4, 0x20), {}, damaged, true},
        {"large: a byte changed in the middle of the deflate data",
         large_changed_at(deflate_start + deflate_size / 2, 0x20), {}, damaged, true},
        {"large: a byte changed late in the deflate data",
         large_changed_at(deflate_start + deflate_size - 100, 0x20), {}, damaged, true},
        {"large: the trailer's length off", large_length_off, {}, damaged, true},
        // A second trailer after the member keeps the recorded length where a reader looks.
        {"large: bytes after the member", large + large.right(8), {}, damaged, true},
    };
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("pipe.zpk")).constData(), 0600), 0);

    ASSERT_TRUE(QDir().mkpath(pictures + "/folder"));
    write(pictures + "/kept.png", "picture");
    const QStringList pictures_before = entries(pictures);

    tree_helpers::Placed root = tree_helpers::root_of(tab);
    tree_helpers::attach_child(root, 300, 200);
    Node *root_before = tab->root_node;
    const ModelFilePath current(dir.filePath("current.zpk"), filter);
    DecoderHeldPastTheInflate hold;

    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QString path = row.path;
        if (path.isEmpty()) {
            path = dir.filePath("bad.zpk");
            write(path, row.bytes);
        }
        tab->saved_file_path = current;
        tab->model_hash = QStringLiteral("before");
        BoxAnswerer boxes;
        hold.reset();
        EXPECT_FALSE(tab->storing_instance->load(tab, {path, filter}).has_value());
        if (row.decoder_at_work) {
            EXPECT_TRUE(hold.was_held()) << "the decoder was not at work when the inflate failed";
        }

        EXPECT_EQ(boxes.texts.size(), 1);
        EXPECT_TRUE(!boxes.texts.isEmpty() && boxes.texts[0].contains(path));
        // One plain sentence first, then the reason; never the key.
        EXPECT_TRUE(!boxes.texts.isEmpty() && boxes.texts[0].startsWith(row.sentence + "\n\n"))
            << (boxes.texts.isEmpty() ? std::string() : boxes.texts[0].toStdString());
        EXPECT_TRUE(!boxes.texts.isEmpty() && !boxes.texts[0].contains(format_test::key_text()));
        EXPECT_EQ(tab->root_node, root_before);
        EXPECT_EQ(tab->root_node->children.size(), 1u);
        EXPECT_EQ(tab->saved_file_path, current);
        EXPECT_EQ(tab->model_hash, QStringLiteral("before"));
        EXPECT_EQ(entries(pictures), pictures_before);
        EXPECT_FALSE(tab->is_busy());
        ASSERT_NE(tab->storing_instance->loader, nullptr);
        EXPECT_TRUE(tab->storing_instance->loader->dialog.isNull()
                    || !tab->storing_instance->loader->dialog->isVisible());
    }
    tab->model_hash.reset();
}

TEST_F(Loading, MoreModulesThanALoadTakesAreRefusedWhileTheTextIsRead)
{
    // Just over the limit: the root and max_loaded_modules children, small ones (the count
    // comes before any record is checked).
    ordered_json children = ordered_json::array();
    for (int i = 0; i < BotModules::max_loaded_modules; ++i)
        children.push_back({{"id", i}});
    const QString path = dir.filePath("many.zpk");
    write(path, encoded(with_children(children)));
    const QString refusal = QStringLiteral("the file holds more than %1 modules").arg(BotModules::max_loaded_modules);

    const auto read = Format::ModelFileIO::read(path, format_test::test_key(), BotModules::model_text_limits());
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), refusal) << "refused by the parse itself";
    // One module fewer is read.
    children.erase(children.begin());
    write(path + ".fewer", encoded(with_children(children)));
    EXPECT_TRUE(Format::ModelFileIO::read(path + ".fewer", format_test::test_key(), BotModules::model_text_limits()).ok());

    Node *root_before = tab->root_node;
    BoxAnswerer boxes;
    EXPECT_FALSE(tab->storing_instance->load(tab, {path, filter}).has_value());
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].contains(refusal)) << boxes.texts[0].toStdString();
    // The first sentence fits a count refusal too: it names no single module.
    EXPECT_TRUE(boxes.texts[0].startsWith(
        QStringLiteral("This model file holds a model that cannot be loaded.\n\n")))
        << boxes.texts[0].toStdString();
    EXPECT_EQ(tab->root_node, root_before);
}

// Limits the size of the files this process writes while it lives, as a full disk would:
// a write past it fails (EFBIG) instead of ending the process.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        previous_signal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = before_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, previous_signal_);
    }

private:
    rlimit before_{};
    void (*previous_signal_)(int) = nullptr;
};

TEST_F(Loading, APictureThatCannotBeWrittenKeepsTheOldModelItsPicturesAndItsFile)
{
    // A model of the root and one Image module with its picture embedded.
    const QString source = dir.filePath("source.png");
    write(source, QByteArray(300000, 'p'));
    Node model_root;
    Node &image = model::make_child_node(model_root, {});
    image.record.type = model::ModuleType::Image;
    image.record.image_path = source.toStdString();
    model::ExportOptions with_pictures;
    with_pictures.pictures = true;
    const ordered_json with_picture = model::export_node(model_root, with_pictures).value();
    ASSERT_TRUE(with_picture["children"][0]["module_window"].contains("bin_img"));

    // A name that passes every check but whose copy's name is longer than a file name can be.
    ordered_json long_name = with_picture;
    long_name["children"][0]["module_window"]["image_filename"] = "a." + std::string(244, 'x');

    struct Row {
        const char *name;
        ordered_json record;
        rlim_t file_size_limit; // 0: none
        // The system refuses the writes into the pictures folder with this error (0: none),
        // and the message ends in these words, %1 being the pictures folder.
        int refused_with = 0;
        const char *said = "";
        // The bytes the disk takes before it refuses.
        qint64 room = 0;
        // Instead, the disk has no inode left: it refuses to make a file or a folder there.
        bool no_inodes = false;
    };
    const Row rows[] = {
        {"a picture name whose copy's name is too long", long_name, 0},
        {"a disk too full for the picture", with_picture, 100000},
        {"a full disk", with_picture, 0, ENOSPC, ": the disk that holds %1 is full"},
        {"a used-up disk quota", with_picture, 0, EDQUOT, ": your disk quota on the disk that holds %1 is used up"},
        // The disk takes part of the picture, then refuses.
        {"a disk with room for half the picture", with_picture, 0, ENOSPC, ": the disk that holds %1 is full",
         150000},
        {"a disk quota with room for half the picture", with_picture, 0, EDQUOT,
         ": your disk quota on the disk that holds %1 is used up", 150000},
        {"a disk without inodes", with_picture, 0, ENOSPC, ": the disk that holds %1 is full", 0, true},
        {"a used-up quota of files", with_picture, 0, EDQUOT,
         ": your disk quota on the disk that holds %1 is used up", 0, true},
    };
    const QString no_room =
        QStringLiteral("The model could not be loaded, because there is no room left on the disk for its pictures.\n\n");

    // The current model, its picture copy in the folder (named as this program names its
    // copies), a user's file beside it, its file.
    tree_helpers::Placed root = tree_helpers::root_of(tab);
    tree_helpers::attach_child(root, 300, 200);
    ASSERT_TRUE(QDir().mkpath(pictures));
    ASSERT_TRUE(model::PictureFiles::hold_lock(pictures).ok()) << "taken before the program's first copy goes there";
    const QString old_copy = pictures + "/" + model::PictureFiles::own_mark() + "-3d2a-4c8e-9f10-2a3b4c5d6e7f.png";
    write(old_copy, "old picture");
    write(pictures + "/notes.txt", "user's");
    write(pictures + "/a.png", "user's a");
    ASSERT_TRUE(QDir().mkpath(pictures + "/keep"));
    Node *root_before = tab->root_node;
    const ModelFilePath current(dir.filePath("current.zpk"), filter);
    const auto all_entries = [&] {
        return QDir(pictures).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
    };
    const QStringList pictures_before = all_entries();

    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath("accepted.zpk");
        write(path, encoded(row.record));
        ASSERT_TRUE(BotModules::check_model_record(row.record, pictures).ok()) << "the file is accepted";
        tab->saved_file_path = current;
        tab->model_hash = QStringLiteral("before");
        BoxAnswerer boxes;
        std::optional<ModelFilePath> loaded;
        {
            std::optional<FileSizeLimit> limit;
            if (row.file_size_limit > 0)
                limit.emplace(row.file_size_limit);
            std::optional<FullDisk> full;
            std::optional<NoInodes> no_inodes;
            if (row.refused_with != 0 && row.no_inodes) {
                no_inodes.emplace(pictures, row.refused_with);
            } else if (row.refused_with != 0) {
                full.emplace(pictures, row.refused_with, row.room);
            }
            loaded = tab->storing_instance->load(tab, {path, filter});
        }
        EXPECT_FALSE(loaded.has_value());
        EXPECT_EQ(boxes.texts.size(), 1);
        if (row.refused_with != 0) {
            const QString text = boxes.texts.value(0);
            EXPECT_TRUE(text.startsWith(no_room)) << text.toStdString();
            EXPECT_TRUE(text.endsWith(QString::fromUtf8(row.said).arg(pictures))) << text.toStdString();
        }
        EXPECT_EQ(tab->root_node, root_before);
        EXPECT_EQ(tab->root_node->children.size(), 1u);
        EXPECT_EQ(tab->saved_file_path, current);
        EXPECT_EQ(tab->model_hash, QStringLiteral("before"));
        EXPECT_EQ(all_entries(), pictures_before) << "nothing written beside them";
        EXPECT_EQ(file_bytes(old_copy), "old picture");
        EXPECT_EQ(file_bytes(pictures + "/a.png"), "user's a");
        EXPECT_FALSE(tab->is_busy());
    }

    // The same model with room for its picture loads, and the old copy goes; the user's
    // file stays.
    const QString path = dir.filePath("accepted.zpk");
    write(path, encoded(with_picture));
    EXPECT_TRUE(tab->storing_instance->load(tab, {path, filter}).has_value());
    EXPECT_FALSE(QFileInfo::exists(old_copy));
    EXPECT_EQ(file_bytes(pictures + "/notes.txt"), "user's");
    ASSERT_EQ(tab->root_node->children.size(), 1u);
    const std::optional<std::string> picture = tab->root_node->children[0]->record.image_path;
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(QFileInfo(QString::fromStdString(*picture)).absolutePath(), QFileInfo(pictures).absoluteFilePath());
    EXPECT_EQ(file_bytes(QString::fromStdString(*picture)), QByteArray(300000, 'p'));
    tab->model_hash.reset();
}

TEST_F(Loading, AnsweringNoOrCancellingChangesNothing)
{
    tree_helpers::Placed root = tree_helpers::root_of(tab);
    tree_helpers::attach_child(root, 300, 200);
    Node *root_before = tab->root_node;
    tab->model_hash = QStringLiteral("differs from the model"); // unsaved changes
    ASSERT_TRUE(tab->is_dirty());
    {
        BoxAnswerer no(QMessageBox::No);
        tab->load_model();
        EXPECT_EQ(no.texts, QStringList{"Unsaved changes in the current model. Proceed without saving?"});
    }
    EXPECT_EQ(open_dialogs, 0);
    {
        BoxAnswerer yes(QMessageBox::Yes);
        tab->load_model(); // then the open dialog is cancelled
        EXPECT_EQ(yes.texts.size(), 1);
    }
    EXPECT_EQ(open_dialogs, 1);
    EXPECT_EQ(tab->root_node, root_before);
    EXPECT_TRUE(tab->is_dirty());

    {
        BoxAnswerer no(QMessageBox::No);
        tab->manual_new_canvas();
        EXPECT_EQ(no.texts.size(), 1);
    }
    EXPECT_EQ(tab->root_node, root_before);
    {
        BoxAnswerer yes(QMessageBox::Yes);
        tab->manual_new_canvas();
        EXPECT_EQ(yes.texts.size(), 1);
    }
    EXPECT_NE(tab->root_node, root_before);
    tab->model_hash.reset();
}

TEST_F(Loading, AModelOfTheRootAloneIsNeverAskedAbout)
{
    tab->model_hash = QStringLiteral("differs from the model");
    EXPECT_FALSE(tab->is_dirty());
    BoxAnswerer boxes(QMessageBox::No);
    tab->load_model();
    tab->manual_new_canvas();
    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_EQ(open_dialogs, 1);
}

TEST_F(Loading, EmptyingThePicturesFolderTakesOnlyTheProgramsCopiesDirectlyInIt)
{
    // Names as the program gives its copies.
    const QString copy = "0b5e1f7c-3d2a-4c8e-9f10-2a3b4c5d6e7f";
    const QString outside = dir.filePath("outside");
    ASSERT_TRUE(QDir().mkpath(outside + "/sub"));
    write(outside + "/target.png", "target");
    ASSERT_TRUE(QDir().mkpath(pictures + "/folder"));
    ASSERT_TRUE(QDir().mkpath(pictures + "/" + copy + ".dir"));
    write(pictures + "/" + copy + ".png", "a");
    write(pictures + "/" + copy, "no extension");
    write(pictures + "/folder/" + copy + ".png", "inner");
    ASSERT_TRUE(QFile::link(outside + "/target.png", pictures + "/" + copy.left(35) + "1.png"));
    ASSERT_TRUE(QFile::link(outside + "/sub", pictures + "/" + copy.left(35) + "2"));
    ASSERT_TRUE(QFile::link(outside + "/gone.png", pictures + "/" + copy.left(35) + "3.png"));
    // What the user put there stays, a model file above all.
    const QStringList users = {".hidden.png", "a.png", "my_model.zpk", copy.toUpper() + ".png",
                               copy.left(14) + "1" + copy.mid(15) + ".png", copy + "x.png"};
    for (const QString &name : users)
        write(pictures + "/" + name, "user's");

    // The folder of the running programs' locks, with a lock in it.
    ASSERT_TRUE(QDir().mkpath(pictures + "/.tavrel-running"));
    write(pictures + "/.tavrel-running/0b5e1f7c", "");

    const auto emptied = tab->storing_instance->delete_images_in_folder();
    ASSERT_TRUE(emptied.ok()) << emptied.error().toStdString();
    EXPECT_TRUE(QFileInfo::exists(pictures + "/.tavrel-running/0b5e1f7c"));
    QStringList kept = users + QStringList{"folder", copy + ".dir"};
    kept.removeAll(".hidden.png");
    kept.sort();
    EXPECT_EQ(entries(pictures).join(' ').toStdString(), kept.join(' ').toStdString());
    EXPECT_TRUE(QFileInfo::exists(pictures + "/.hidden.png"));
    EXPECT_EQ(entries(pictures + "/folder"), QStringList{copy + ".png"});
    EXPECT_EQ(file_bytes(outside + "/target.png"), "target");
    EXPECT_TRUE(QFileInfo(outside + "/sub").isDir());

    // A missing folder is made, with its parents.
    tab->storing_instance->pictures_folder = dir.filePath("new/pictures");
    EXPECT_TRUE(tab->storing_instance->delete_images_in_folder().ok());
    EXPECT_TRUE(QFileInfo(dir.filePath("new/pictures")).isDir());
    // A folder that cannot be made: its parent is a file.
    tab->storing_instance->pictures_folder = outside + "/target.png/pictures";
    EXPECT_FALSE(tab->storing_instance->delete_images_in_folder().ok());
}

// Reads what the other program prints up to its "ready": the picture paths of its model.
QStringList pictures_printed(QProcess &other)
{
    QStringList printed;
    while (!printed.contains("ready")) {
        if (!other.waitForReadyRead(60000)) {
            ADD_FAILURE() << "the other program did not load: " << other.readAllStandardError().toStdString();
            return {};
        }
        while (other.canReadLine())
            printed << QString::fromLocal8Bit(other.readLine()).trimmed();
    }
    printed.removeAll("ready");
    return printed;
}

TEST_F(Loading, TwoProgramsShareThePicturesFolderAndKeepEachOthersPictures)
{
    const auto base64 = [](const QByteArray &bytes) {
        return Format::Base64::encode(bytes, Format::Base64::Alphabet::Standard).toStdString();
    };
    const QString theirs_file = dir.filePath("theirs.zpk");
    const QString ours_file = dir.filePath("ours.zpk");
    write(theirs_file, encoded(with_embedded_pictures({base64("their picture")})));
    write(ours_file, encoded(with_embedded_pictures({base64("our picture")})));
    const QString cache_file = dir.filePath("cache-file");
    write(cache_file, "not a folder");

    // The other program's settings for the user's cache folder, which have nothing to do
    // with the pictures folder that both use.
    struct Row {
        const char *name;
        QString cache; // its XDG_CACHE_HOME; empty: as this program has it
        bool cache_deleted; // its cache folder goes while it runs
    };
    const Row rows[] = {
        {"the same cache settings", QString(), false},
        {"a cache folder of its own", dir.filePath("other-cache"), false},
        {"a cache folder that is a file", cache_file, false},
        {"its cache folder deleted while it runs", dir.filePath("deleted-cache"), true},
    };
    int round = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString folder = pictures + QString::number(++round);
        tab->storing_instance->pictures_folder = folder;

        // The other program loads its model into the same pictures folder and runs on.
        QProcess other;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!row.cache.isEmpty())
            environment.insert("XDG_CACHE_HOME", row.cache);
        other.setProcessEnvironment(environment);
        other.start(QString::fromLocal8Bit(MODEL_SERVICE_TOOL), {"hold", theirs_file, folder});
        ASSERT_TRUE(other.waitForStarted(20000));
        QStringList printed = pictures_printed(other);
        ASSERT_EQ(printed.size(), 1) << printed.join(' ').toStdString();
        QString their_copy = printed.first();
        ASSERT_EQ(file_bytes(their_copy), "their picture");
        const QString their_mark = QFileInfo(their_copy).fileName().left(8);
        if (row.cache_deleted) {
            ASSERT_TRUE(QDir(row.cache).removeRecursively());
        }

        // What loads left behind: a staging folder of the other program (it runs: it stays),
        // and a staging folder and a copy of a program that has ended (they go), with the
        // lock file it left unlocked when it ended.
        const QString their_staging = folder + "/.loading-" + their_mark + "-Ab12Cd";
        const QString ended_staging = folder + "/.loading-0dead0ff-Ab12Cd";
        const QString ended_copy = folder + "/0dead0ff-3d2a-4c8e-9f10-2a3b4c5d6e7f.png";
        const QString ended_lock = folder + "/.tavrel-running/0dead0ff";
        ASSERT_TRUE(QDir().mkpath(their_staging));
        ASSERT_TRUE(QDir().mkpath(ended_staging));
        write(their_staging + "/picture0.png", "staged");
        write(ended_staging + "/picture0.png", "staged");
        write(ended_copy, "ended");
        write(ended_lock, "");

        QString our_copy;
        const auto load_ours = [&] {
            BoxAnswerer boxes;
            ASSERT_TRUE(tab->storing_instance->load(tab, {ours_file, filter}).has_value())
                << boxes.texts.join(' ').toStdString();
            EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(' ').toStdString();
            ASSERT_EQ(tab->root_node->children.size(), 1u);
            our_copy = QString::fromStdString(tab->root_node->children[0]->record.image_path.value_or(""));
            EXPECT_EQ(file_bytes(our_copy), "our picture");
        };
        load_ours();
        const QString first_copy = our_copy;
        EXPECT_EQ(file_bytes(their_copy), "their picture") << "the running program's picture stays";
        EXPECT_TRUE(QFileInfo::exists(their_staging + "/picture0.png"));
        EXPECT_FALSE(QFileInfo::exists(ended_staging));
        EXPECT_FALSE(QFileInfo::exists(ended_copy));
        EXPECT_FALSE(QFileInfo::exists(ended_lock)) << "an ended program whose leftovers are gone is forgotten";

        // Our next load replaces our own copies, and still none of theirs.
        load_ours();
        EXPECT_FALSE(QFileInfo::exists(first_copy));
        EXPECT_EQ(file_bytes(their_copy), "their picture");

        // The other program's next load replaces its own copies, and none of ours.
        other.write("load\n");
        printed = pictures_printed(other);
        ASSERT_EQ(printed.size(), 1) << printed.join(' ').toStdString();
        EXPECT_FALSE(QFileInfo::exists(their_copy));
        their_copy = printed.first();
        EXPECT_EQ(file_bytes(their_copy), "their picture");
        EXPECT_EQ(file_bytes(our_copy), "our picture") << "this program's picture stays";

        // Once the other program has ended (killed: it cleans up nothing), its copies and its
        // staging folder are leftovers that the next load removes.
        other.kill();
        ASSERT_TRUE(other.waitForFinished(20000));
        load_ours();
        EXPECT_FALSE(QFileInfo::exists(their_copy));
        EXPECT_FALSE(QFileInfo::exists(their_staging));
        EXPECT_TRUE(QFileInfo::exists(our_copy));
        EXPECT_FALSE(QFileInfo::exists(folder + "/.tavrel-running/" + their_mark)) << "forgotten with its leftovers";
    }
    tab->model_hash.reset();
}

TEST_F(Loading, WithoutALockInThePicturesFolderTheFirstLoadSaysSo)
{
    // A file of the user's stands where the folder of the locks goes: no lock can be taken.
    ASSERT_TRUE(QDir().mkpath(pictures));
    const QString in_the_way = pictures + "/.tavrel-running";
    write(in_the_way, "user's");
    const QString path = dir.filePath("model.zpk");
    write(path, encoded(with_embedded_pictures(
                    {Format::Base64::encode("a picture", Format::Base64::Alphabet::Standard).toStdString()})));

    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "the first load" : "the next load");
        BoxAnswerer boxes;
        ASSERT_TRUE(tab->storing_instance->load(tab, {path, filter}).has_value());
        ASSERT_EQ(tab->root_node->children.size(), 1u);
        EXPECT_EQ(file_bytes(QString::fromStdString(tab->root_node->children[0]->record.image_path.value_or(""))),
                  "a picture");
        if (first) {
            ASSERT_EQ(boxes.texts.size(), 1);
            EXPECT_TRUE(boxes.texts[0].startsWith("The pictures of this model in the pictures folder " + pictures +
                                                  " cannot be told from your own files by other copies of the "
                                                  "program"))
                << boxes.texts[0].toStdString();
            EXPECT_TRUE(boxes.texts[0].contains(in_the_way));
        } else {
            EXPECT_TRUE(boxes.texts.isEmpty()) << "said once";
        }
    }
    EXPECT_EQ(file_bytes(in_the_way), "user's");
    tab->model_hash.reset();
}

TEST_F(Loading, APicturesFolderThatIsALinkIsEmptiedThroughItAndNothingInItIsFollowed)
{
    const auto base64 = [](const QByteArray &bytes) {
        return Format::Base64::encode(bytes, Format::Base64::Alphabet::Standard).toStdString();
    };
    // The user's pictures folder is a link to a folder on another disk.
    const QString real = dir.filePath("other disk/pictures");
    ASSERT_TRUE(QDir().mkpath(real));
    ASSERT_TRUE(QFile::link(real, pictures));
    // In it, links named as the program names its copies, to a file and a folder elsewhere,
    // and what the load of a program that has ended left.
    const QString outside = dir.filePath("outside");
    ASSERT_TRUE(QDir().mkpath(outside + "/sub"));
    write(outside + "/target.png", "target");
    const QString file_link = real + "/0b5e1f7c-3d2a-4c8e-9f10-2a3b4c5d6e71.png";
    const QString folder_link = real + "/0b5e1f7c-3d2a-4c8e-9f10-2a3b4c5d6e72";
    ASSERT_TRUE(QFile::link(outside + "/target.png", file_link));
    ASSERT_TRUE(QFile::link(outside + "/sub", folder_link));
    const QString ended_staging = real + "/.loading-0dead0ff-Ab12Cd";
    ASSERT_TRUE(QDir().mkpath(ended_staging));
    write(ended_staging + "/picture0.png", "staged");
    // Both programs recorded their marks there and have ended: their lock files are unlocked.
    ASSERT_TRUE(QDir().mkpath(real + "/.tavrel-running"));
    write(real + "/.tavrel-running/0b5e1f7c", "");
    write(real + "/.tavrel-running/0dead0ff", "");

    const QString path = dir.filePath("model.zpk");
    write(path, encoded(with_embedded_pictures({base64("one"), base64("two"), base64("three")})));
    for (int load = 1; load <= 3; ++load) {
        SCOPED_TRACE("load " + std::to_string(load));
        BoxAnswerer boxes;
        ASSERT_TRUE(tab->storing_instance->load(tab, {path, filter}).has_value()) << boxes.texts.join(' ').toStdString();
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(' ').toStdString();
        // One copy of each picture, the model's own.
        QStringList copies;
        for (const QString &name : QDir(real).entryList(QDir::Files | QDir::NoSymLinks))
            if (model::PictureFiles::is_copy_name(name))
                copies << name;
        EXPECT_EQ(copies.size(), 3) << copies.join(' ').toStdString();
        ASSERT_EQ(tab->root_node->children.size(), 3u);
        for (const Node *child : tab->root_node->children) {
            const QString copy = QString::fromStdString(child->record.image_path.value_or(""));
            EXPECT_EQ(QFileInfo(copy).absolutePath(), pictures);
            EXPECT_TRUE(copies.contains(QFileInfo(copy).fileName())) << copy.toStdString();
        }
        // The links went themselves, and the leftovers.
        EXPECT_FALSE(QFileInfo(file_link).isSymLink());
        EXPECT_FALSE(QFileInfo(folder_link).isSymLink());
        EXPECT_FALSE(QFileInfo::exists(ended_staging));
    }
    EXPECT_EQ(file_bytes(outside + "/target.png"), "target");
    EXPECT_TRUE(QFileInfo(outside + "/sub").isDir());
    EXPECT_TRUE(QFileInfo(pictures).isSymLink());
    tab->model_hash.reset();
}

TEST_F(Loading, WithoutALockTheFirstPictureOfAnyKindPutThereSaysSoOnce)
{
    const QString picture = dir.filePath("chosen.png");
    QImage chosen(40, 30, QImage::Format_RGB32);
    chosen.fill(Qt::darkCyan);
    ASSERT_TRUE(chosen.save(picture));
    const QString model_file = dir.filePath("model.zpk");
    write(model_file,
          encoded(with_embedded_pictures({Format::Base64::encode("a picture", Format::Base64::Alphabet::Standard)
                                              .toStdString()})));
    // Windows made while it is set put their pictures under this home folder.
    const QByteArray home_before = qgetenv("HOME");
    const auto home_back = qScopeGuard([&] { qputenv("HOME", home_before); });

    // What puts a picture in the pictures folder, one after the other.
    enum class Step { Choose, Duplicate, Load };
    struct Row {
        const char *name;
        std::vector<Step> steps;
    };
    const Row rows[] = {
        {"\"Load Image\" first", {Step::Choose, Step::Choose, Step::Duplicate, Step::Load}},
        {"a copy of a module first", {Step::Duplicate, Step::Choose, Step::Load}},
        {"a model load first", {Step::Load, Step::Duplicate, Step::Choose}},
    };
    int round = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        qputenv("HOME", QFile::encodeName(dir.filePath("home" + QString::number(++round))));
        const QString folder = TemplatePictures::default_folder();
        tab->storing_instance->pictures_folder = folder;
        // A file of the user's stands where the folder of the locks goes.
        ASSERT_TRUE(QDir().mkpath(folder));
        write(folder + "/.tavrel-running", "user's");

        tree_helpers::Placed root = tree_helpers::root_of(tab);
        tree_helpers::Placed image = tree_helpers::attach_child(root, 300, 200);
        image.window->init_type_widgets();
        image.window->update_type();
        ASSERT_EQ(image.window->source_images_path, folder);
        // A module whose picture stands in a folder where the lock is taken: its copies go
        // into the window's folder.
        tree_helpers::Placed source = tree_helpers::attach_child(root, 600, 200);
        source.window->source_images_path = dir.filePath("locked" + QString::number(round));
        {
            BoxAnswerer boxes;
            source.window->loadImage(picture);
            ASSERT_TRUE(source.node->record.image_path.has_value());
            EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(' ').toStdString();
        }

        bool first = true;
        for (const Step step : row.steps) {
            BoxAnswerer boxes;
            if (step == Step::Choose) {
                // The button's dialog, answered with the picture.
                QTimer answer;
                QObject::connect(&answer, &QTimer::timeout, [&] {
                    if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                        dialog->selectFile(picture);
                        static_cast<QDialog *>(dialog)->accept();
                    }
                });
                answer.start(5);
                image.window->load_image_button->click();
                ASSERT_TRUE(image.node->record.image_path.has_value());
                EXPECT_EQ(QFileInfo(QString::fromStdString(*image.node->record.image_path)).absolutePath(), folder);
            } else if (step == Step::Duplicate) {
                Node *copy = source.window->duplicate_module(nullptr, false, true, 0);
                ASSERT_NE(copy, nullptr);
                ASSERT_TRUE(copy->record.image_path.has_value());
                EXPECT_EQ(QFileInfo(QString::fromStdString(*copy->record.image_path)).absolutePath(), folder);
            } else {
                ASSERT_TRUE(tab->storing_instance->load(tab, {model_file, filter}).has_value());
                // The load's model replaces the windows.
                root = tree_helpers::root_of(tab);
                image = tree_helpers::attach_child(root, 300, 200);
                image.window->source_images_path = folder;
                source = tree_helpers::attach_child(root, 600, 200);
                source.window->source_images_path = dir.filePath("locked" + QString::number(round));
                source.window->loadImage(picture);
            }
            if (first) {
                EXPECT_EQ(boxes.texts.size(), 1);
                const QString text = boxes.texts.value(0);
                EXPECT_TRUE(text.startsWith("The pictures of this model in the pictures folder " + folder +
                                            " cannot be told from your own files by other copies of the program"))
                    << text.toStdString();
                EXPECT_TRUE(text.contains(folder + "/.tavrel-running")) << text.toStdString();
            } else {
                EXPECT_TRUE(boxes.texts.isEmpty()) << "said once: " << boxes.texts.join(' ').toStdString();
            }
            first = false;
        }
        EXPECT_EQ(file_bytes(folder + "/.tavrel-running"), "user's");
    }
    tab->model_hash.reset();
}

// A picture of one colour, as PNG bytes.
QByteArray png_of(Qt::GlobalColor colour)
{
    QImage picture(24, 16, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// Answers every file dialog that opens while it lives with `path`.
class FileDialogAnswer
{
public:
    explicit FileDialogAnswer(const QString &path)
    {
        QObject::connect(&timer_, &QTimer::timeout, [path] {
            if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                dialog->selectFile(path);
                static_cast<QDialog *>(dialog)->accept();
            }
        });
        timer_.start(5);
    }

private:
    QTimer timer_;
};

// What a user keeps in a folder of their own: names of their own, names that downloads and
// exports often take (a version-4 UUID, with or without an extension: the form of the
// program's copies), and a folder with files in it.
const std::vector<std::pair<QString, QByteArray>> &users_files()
{
    static const std::vector<std::pair<QString, QByteArray>> files = {
        {"photo.jpg", "the user's photo"},
        {"pic.png", "the user's picture"},
        {".bashrc", "the user's shell settings"},
        {"3f2504e0-4f89-41d3-9a0c-0305e82c3301.jpg", "the user's download"},
        {"5a7d1c9e-0b2f-4e6a-8c3d-9e8f7a6b5c4d", "the user's export, without an extension"},
        {"sub/photo.jpg", "the user's photo in a folder"},
        {"sub/3f2504e0-4f89-41d3-9a0c-0305e82c3303.png", "the user's download in a folder"},
    };
    return files;
}

// Where the pictures folder stands: a folder of its own, or a link to a folder of the
// user's files or to the home folder itself.
enum class PicturesFolder { Plain, LinkToUsersFolder, LinkToHome };

struct FolderRow
{
    const char *name;
    PicturesFolder kind;
};

const FolderRow folder_rows[] = {
    {"a plain pictures folder", PicturesFolder::Plain},
    {"a pictures folder that links to a folder of the user's", PicturesFolder::LinkToUsersFolder},
    {"a pictures folder that links to the home folder", PicturesFolder::LinkToHome},
};

// Makes HOME `home` and the pictures folder ~/Documents/Tavrel_images/save as `kind` says,
// with the user's files in the folder it leads to, which it returns.
QString users_folder(const QString &home, PicturesFolder kind, const QString &elsewhere)
{
    qputenv("HOME", QFile::encodeName(home));
    const QString folder = TemplatePictures::default_folder();
    const QString real = kind == PicturesFolder::Plain ? folder
                         : kind == PicturesFolder::LinkToHome ? home
                                                              : elsewhere;
    EXPECT_TRUE(QDir().mkpath(real + "/sub"));
    EXPECT_TRUE(QDir().mkpath(QFileInfo(folder).absolutePath()));
    if (kind != PicturesFolder::Plain) {
        EXPECT_TRUE(QFile::link(real, folder));
    }
    for (const auto &[name, bytes] : users_files())
        write(real + "/" + name, bytes);
    return real;
}

// Runs `body` once for each place of the pictures folder in folder_rows, each time with a
// home folder of its own in `dir` made as users_folder() makes it and taken as the program's
// pictures folder; `body` gets the round (from 1), the folder it leads to and the pictures
// folder. HOME is put back at the end; a fatal failure ends the rows.
void for_each_pictures_folder(const QTemporaryDir &dir, BotModules *tab,
                              const std::function<void(int round, const QString &real, const QString &folder)> &body)
{
    const QByteArray home_before = qgetenv("HOME");
    const auto home_back = qScopeGuard([&] { qputenv("HOME", home_before); });
    int round = 0;
    for (const FolderRow &row : folder_rows) {
        SCOPED_TRACE(row.name);
        ++round;
        const QString real = users_folder(dir.filePath("home" + QString::number(round)), row.kind,
                                          dir.filePath("photos" + QString::number(round)));
        const QString folder = TemplatePictures::default_folder();
        tab->storing_instance->pictures_folder = folder;
        body(round, real, folder);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

void expect_users_files(const QString &real, const std::string &after)
{
    for (const auto &[name, bytes] : users_files())
        EXPECT_EQ(file_bytes(real + "/" + name).toStdString(), bytes.toStdString())
            << name.toStdString() << " after " << after;
}

TEST_F(Loading, LoadsAndLoadImageDeleteNoFileOfTheUsersInThePicturesFolder)
{
    const auto base64 = [](const QByteArray &bytes) {
        return Format::Base64::encode(bytes, Format::Base64::Alphabet::Standard).toStdString();
    };
    const QString model_file = dir.filePath("model.zpk");
    write(model_file, encoded(with_embedded_pictures({base64(png_of(Qt::red)), base64(png_of(Qt::blue))})));
    const QString chosen = dir.filePath("chosen.png");
    write(chosen, png_of(Qt::green));
    for_each_pictures_folder(dir, tab, [&](int, const QString &real, const QString &folder) {
        const auto load = [&] {
            BoxAnswerer boxes;
            ASSERT_TRUE(tab->storing_instance->load(tab, {model_file, filter}).has_value())
                << boxes.texts.join(' ').toStdString();
            ASSERT_EQ(tab->root_node->children.size(), 2u);
        };
        for (int loads = 1; loads <= 3; ++loads) {
            load();
            expect_users_files(real, "load " + std::to_string(loads));
        }

        // "Load Image" on a module of the loaded model.
        {
            tree_helpers::Placed image = tree_helpers::placed(tab->root_node->children[0]);
            ASSERT_EQ(image.window->source_images_path, folder);
            const std::string before = image.node->record.image_path.value_or("");
            BoxAnswerer boxes;
            FileDialogAnswer answer(chosen);
            image.window->load_image_button->click();
            EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(' ').toStdString();
            EXPECT_NE(image.node->record.image_path.value_or(""), before);
            EXPECT_EQ(file_bytes(QString::fromStdString(image.node->record.image_path.value_or(""))),
                      png_of(Qt::green));
        }
        expect_users_files(real, "Load Image");

        load();
        expect_users_files(real, "the load after Load Image");
        // The program's own copies still go: the pictures of the model it holds stay alone.
        QStringList copies;
        for (const QString &name : QDir(real).entryList(QDir::Files | QDir::Hidden)) {
            if (model::PictureFiles::is_copy_name(name) && name.startsWith(model::PictureFiles::own_mark()))
                copies << name;
        }
        EXPECT_EQ(copies.size(), 2) << copies.join(' ').toStdString();
    });
    tab->model_hash.reset();
}

TEST_F(Loading, AModelsPictureNamesNeverReplaceTheUsersFiles)
{
    // The model names its pictures as the user names files of theirs, and one as nothing
    // of the user's.
    const std::vector<std::pair<std::string, QByteArray>> pictures_of_model = {
        {"photo.jpg", png_of(Qt::red)},
        {".bashrc", png_of(Qt::blue)},
        {"3f2504e0-4f89-41d3-9a0c-0305e82c3301.jpg", png_of(Qt::yellow)},
        {"only-the-model.png", png_of(Qt::magenta)},
        {"sub", png_of(Qt::cyan)}, // the user's folder of that name
    };
    std::vector<std::string> embedded;
    for (const auto &[name, bytes] : pictures_of_model)
        embedded.push_back(Format::Base64::encode(bytes, Format::Base64::Alphabet::Standard).toStdString());
    ordered_json record = with_embedded_pictures(embedded);
    for (std::size_t i = 0; i < pictures_of_model.size(); ++i)
        record["children"][i]["module_window"]["image_filename"] = pictures_of_model[i].first;
    const QString model_file = dir.filePath("model.zpk");
    write(model_file, encoded(record));
    for_each_pictures_folder(dir, tab, [&](int round, const QString &real, const QString &folder) {
        // Each module holds its own copy of its picture, shows it, and the run finds it there.
        const auto expect_model_pictures = [&](const std::string &after) {
            ASSERT_EQ(tab->root_node->children.size(), pictures_of_model.size());
            for (std::size_t i = 0; i < pictures_of_model.size(); ++i) {
                SCOPED_TRACE(pictures_of_model[i].first + " after " + after);
                tree_helpers::Placed image = tree_helpers::placed(tab->root_node->children[i]);
                const QString copy = QString::fromStdString(image.node->record.image_path.value_or(""));
                EXPECT_EQ(QFileInfo(copy).absolutePath(), folder);
                EXPECT_TRUE(model::PictureFiles::is_copy_name(QFileInfo(copy).fileName())) << copy.toStdString();
                EXPECT_NE(QFileInfo(copy).fileName().toStdString(), pictures_of_model[i].first);
                EXPECT_EQ(file_bytes(copy), pictures_of_model[i].second);
                EXPECT_FALSE(image.window->image_container->pixmap().isNull());
            }
            expect_users_files(real, after);
            EXPECT_FALSE(QFileInfo::exists(real + "/only-the-model.png")) << after;
        };

        {
            BoxAnswerer boxes;
            ASSERT_TRUE(tab->storing_instance->load(tab, {model_file, filter}).has_value())
                << boxes.texts.join(' ').toStdString();
        }
        expect_model_pictures("the load");
        const Format::Result<ordered_json> loaded = tab->export_model(true);
        ASSERT_TRUE(loaded.ok()) << loaded.error().toStdString();

        // Saved, then loaded back: the same model, the same pictures.
        const QString saved = dir.filePath("saved" + QString::number(round) + ".zpk");
        tab->saved_file_path = ModelFilePath(saved, filter);
        tab->save_model(true);
        wait_for_saves();
        ASSERT_FALSE(tab->is_dirty());
        {
            BoxAnswerer boxes;
            ASSERT_TRUE(tab->storing_instance->load(tab, {saved, filter}).has_value())
                << boxes.texts.join(' ').toStdString();
        }
        expect_model_pictures("the saved file's load");
        const Format::Result<ordered_json> reloaded = tab->export_model(true);
        ASSERT_TRUE(reloaded.ok()) << reloaded.error().toStdString();
        const auto without_file_names = [](ordered_json exported) {
            for (ordered_json &child : exported["children"]) {
                child["module_window"].erase("image_path");
                child["module_window"].erase("image_filename");
            }
            return exported;
        };
        EXPECT_EQ(without_file_names(reloaded.value()), without_file_names(loaded.value()));
    });
    tab->model_hash.reset();
}

TEST_F(Loading, APicturesFolderThatCannotBeMadeSaysWhyForLoadImageAndForALoad)
{
    const QString picture = dir.filePath("chosen.png");
    write(picture, png_of(Qt::green));
    const QString model_file = dir.filePath("model.zpk");
    write(model_file, encoded(with_embedded_pictures(
                          {Format::Base64::encode(png_of(Qt::red), Format::Base64::Alphabet::Standard).toStdString()})));
    const QString no_room =
        QStringLiteral("The model could not be loaded, because there is no room left on the disk for its pictures.\n\n");

    // The pictures folder is <home>/Documents/Tavrel_images/save, none of it made yet.
    struct Row {
        const char *name;
        // The system refuses to make a folder in <home> with this error (0: it does not), and
        // refuses writes there too when `full`.
        int refused_with;
        bool full;
        // Makes the way to the pictures folder wrong instead (`folder`, `home`).
        std::function<void(const QString &, const QString &)> prepare;
        // The cause as the message gives it: %1 the pictures folder, %2 the home folder.
        const char *said;
        bool no_room;
    };
    const auto nothing = [](const QString &, const QString &) {};
    const Row rows[] = {
        {"a disk without inodes", ENOSPC, false, nothing, "the disk that holds %1 is full", true},
        {"a full disk", ENOSPC, true, nothing, "the disk that holds %1 is full", true},
        {"a used-up quota", EDQUOT, false, nothing, "your disk quota on the disk that holds %1 is used up", true},
        {"a read-only disk", EROFS, false, nothing, "the disk that holds %1 is read-only", false},
        {"no permission", EACCES, false, nothing, "you have no permission to make a folder in %2", false},
        {"a dangling link", 0, false,
         [](const QString &folder, const QString &home) {
             QDir().mkpath(QFileInfo(folder).absolutePath());
             QFile::link(home + "/gone", folder);
         },
         "%1 is a link to %2/gone, which does not exist", false},
        {"a link to a file", 0, false,
         [](const QString &folder, const QString &home) {
             QDir().mkpath(QFileInfo(folder).absolutePath());
             write(home + "/notes.txt", "the user's notes");
             QFile::link(home + "/notes.txt", folder);
         },
         "%1 is a link to %2/notes.txt, which is not a folder", false},
        {"a loop of links", 0, false,
         [](const QString &folder, const QString &home) {
             QDir().mkpath(QFileInfo(folder).absolutePath());
             QFile::link(home + "/round", folder);
             QFile::link(folder, home + "/round");
         },
         "%1 is a link that leads round in a loop of links", false},
        {"a file in the way", 0, false,
         [](const QString &, const QString &home) { write(home + "/Documents", "the user's file"); },
         "%2/Documents is a file, not a folder", false},
    };

    int round = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString home = dir.filePath("unmade" + QString::number(++round));
        ASSERT_TRUE(QDir().mkpath(home));
        const QString folder = home + "/Documents/Tavrel_images/save";
        row.prepare(folder, home);
        const QString said = QString::fromUtf8(row.said).replace("%1", folder).replace("%2", home);
        const auto refused = [&](const std::function<void()> &act) {
            std::optional<NoInodes> no_folders;
            std::optional<FullDisk> no_writes;
            if (row.refused_with != 0)
                no_folders.emplace(home, row.refused_with);
            if (row.full)
                no_writes.emplace(home, row.refused_with);
            act();
        };

        {
            SCOPED_TRACE("Load Image");
            tree_helpers::Placed image = tree_helpers::attach_child(tree_helpers::root_of(tab), 300, 200);
            image.window->init_type_widgets();
            image.window->update_type();
            image.window->source_images_path = folder;
            BoxAnswerer boxes;
            refused([&] {
                FileDialogAnswer answer(picture);
                image.window->load_image_button->click();
            });
            ASSERT_EQ(boxes.texts.size(), 1);
            EXPECT_TRUE(boxes.texts[0].endsWith(said)) << boxes.texts[0].toStdString();
            EXPECT_EQ(boxes.texts[0].contains("no room left on the disk"), row.no_room) << boxes.texts[0].toStdString();
            EXPECT_FALSE(image.node->record.image_path.has_value());
        }
        {
            SCOPED_TRACE("a load");
            tab->storing_instance->pictures_folder = folder;
            BoxAnswerer boxes;
            std::optional<ModelFilePath> loaded;
            refused([&] { loaded = tab->storing_instance->load(tab, {model_file, filter}); });
            EXPECT_FALSE(loaded.has_value());
            ASSERT_EQ(boxes.texts.size(), 1);
            EXPECT_TRUE(boxes.texts[0].endsWith(said)) << boxes.texts[0].toStdString();
            EXPECT_EQ(boxes.texts[0].startsWith(no_room), row.no_room) << boxes.texts[0].toStdString();
        }
        EXPECT_FALSE(QFileInfo(folder).isDir());
    }
    tab->model_hash.reset();
}

TEST_F(Loading, AMissingKeyIsSaidBeforeAnythingIsTouched)
{
    qputenv("TAVREL_MODEL_KEY", "");
    tab->storing_instance = std::make_unique<Storing>();
    Node *root_before = tab->root_node;
    BoxAnswerer boxes;
    EXPECT_FALSE(tab->storing_instance->load(tab, {dir.filePath("any.zpk"), filter}).has_value());
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].contains("TAVREL_MODEL_KEY"));
    EXPECT_EQ(tab->root_node, root_before);
    EXPECT_EQ(tab->storing_instance->loader, nullptr);
}

} // namespace

namespace {

TEST_F(Loading, DirtyOnlyWhenTheModelDiffersFromItsLastHash)
{
    tree_helpers::Placed root = tree_helpers::root_of(tab);
    tree_helpers::Placed child = tree_helpers::attach_child(root, 300, 200);
    EXPECT_FALSE(tab->model_hash->isEmpty());
    tab->model_hash = tab->get_hash_of_model();
    EXPECT_FALSE(tab->is_dirty()) << "a model as it was hashed is clean";
    tree_helpers::attach_child(child, 300, 400);
    EXPECT_TRUE(tab->is_dirty()) << "a module added since is unsaved";
    tab->model_hash = tab->get_hash_of_model();
    EXPECT_FALSE(tab->is_dirty());
    tab->model_hash.reset();
}

} // namespace
