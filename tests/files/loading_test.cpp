#include "FilesFixture.h"
#include "FormatTestSupport.h"
#include "TreeHelpers.h"
#include "classes/BotModules.h"
#include "classes/BotModulesClasses/CQDialog.h"
#include "classes/BotModulesClasses/Loader.h"
#include "classes/BotModulesClasses/ModuleWindow.h"
#include "model/Node.h"
#include "classes/Storing.h"
#include "format/Base64.h"
#include "format/Gzip.h"
#include "format/ModelFileCodec.h"
#include "format/ModelFileIO.h"
#include "model/RecordExport.h"

#include <QDir>
#include <QFile>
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

ordered_json with_values(const ordered_json &values)
{
    ordered_json record = fresh_record();
    for (const auto &[key, value] : values.items())
        record["module_window"][key] = value;
    return record;
}

TEST_F(Loading, BadFilesChangeNothingAndSaySo)
{
    const QByteArray good =
        Format::ModelFileCodec::encode(sample_record("Root"), format_test::test_key()).value();
    const QByteArray other_key =
        Format::ModelFileCodec::encode(sample_record("Root"), format_test::other_key()).value();
    QByteArray flipped = good;
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x20);

    struct Row {
        const char *name;
        QByteArray bytes; // written to the file unless `path` is given
        QString path;
    };
    const Row rows[] = {
        {"empty file", QByteArray(), {}},
        {"plain text", "just some text\n", {}},
        {"cut short", good.left(good.size() / 2), {}},
        {"bytes after the member", good + "x", {}},
        {"a changed byte", flipped, {}},
        {"written under another key", other_key, {}},
        {"gzip of text that is not Base64", gzip("not base64 at all!"), {}},
        {"gzip of Base64 that is no token", gzip(QByteArray("abcd").toBase64()), {}},
        {"a token of text that is not JSON",
         gzip(Format::Base64::encode(format_test::handmade_token("not json", true),
                                     Format::Base64::Alphabet::Standard)),
         {}},
        {"a record without module_window", encoded({{"id", 0}, {"children", ordered_json::array()}}), {}},
        {"a child that is no record", encoded(with_children(ordered_json::array({1}))), {}},
        {"a spin box holding text", encoded(with_values({{"max_time_to_wait", "many"}})), {}},
        {"a folder", {}, dir.path()},
        {"a named pipe", {}, dir.filePath("pipe.zpk")},
        {"a missing file", {}, dir.filePath("absent.zpk")},
    };
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("pipe.zpk")).constData(), 0600), 0);

    ASSERT_TRUE(QDir().mkpath(pictures + "/folder"));
    write(pictures + "/kept.png", "picture");
    const QStringList pictures_before = entries(pictures);

    tree_helpers::Placed root = tree_helpers::root_of(tab);
    tree_helpers::attach_child(root, 300, 200);
    Node *root_before = tab->root_node;
    const ModelFilePath current(dir.filePath("current.zpk"), filter);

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
        EXPECT_FALSE(tab->storing_instance->load(tab, {path, filter}).has_value());

        EXPECT_EQ(boxes.texts.size(), 1);
        EXPECT_TRUE(!boxes.texts.isEmpty() && boxes.texts[0].contains(path));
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
    EXPECT_EQ(tab->root_node, root_before);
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

TEST_F(Loading, EmptyingThePicturesFolderTakesOnlyFilesAndLinksDirectlyInIt)
{
    const QString outside = dir.filePath("outside");
    ASSERT_TRUE(QDir().mkpath(outside + "/sub"));
    write(outside + "/target.png", "target");
    ASSERT_TRUE(QDir().mkpath(pictures + "/folder"));
    write(pictures + "/a.png", "a");
    write(pictures + "/.hidden.png", "h");
    write(pictures + "/folder/inner.png", "inner");
    ASSERT_TRUE(QFile::link(outside + "/target.png", pictures + "/file-link.png"));
    ASSERT_TRUE(QFile::link(outside + "/sub", pictures + "/folder-link"));
    ASSERT_TRUE(QFile::link(outside + "/gone.png", pictures + "/dangling.png"));

    const auto emptied = tab->storing_instance->delete_images_in_folder();
    ASSERT_TRUE(emptied.ok()) << emptied.error().toStdString();
    EXPECT_EQ(entries(pictures), QStringList{"folder"});
    EXPECT_EQ(entries(pictures + "/folder"), QStringList{"inner.png"});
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
