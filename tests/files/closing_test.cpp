/*
 * Checks when the main window accepts a close: after a question about unsaved changes, after a
 * running save has ended, and not during a load, which puts the close off until it is over. The
 * fixture puts the tab from FilesFixture into a real window, and its helper sends that window a
 * close event and reads back the answer. The test with real loads calls the window's close() from
 * a timer instead.
 */
#include "FilesFixture.h"
#include "TreeHelpers.h"
#include "gui/canvas/BotModules.h"
#include "gui/shell/MainWindow.h"
#include "gui/canvas/Storing.h"

#include "FormatTestSupport.h"
#include "format/ModelFileCodec.h"

#include <QCloseEvent>
#include <QTimer>
#include <QCoreApplication>
#include <QTabWidget>

using namespace files_test;

namespace {

class Closing : public FilesFixture
{
protected:
    void SetUp() override
    {
        FilesFixture::SetUp();
        window = std::make_unique<MainWindow>(tab);
    }
    void TearDown() override
    {
        // Deleting the window deletes its child widgets, and removeTab() alone does not unparent
        // the page. The tab is therefore taken out and unparented before the window goes, as the
        // base tear-down still uses it.
        window->tab_widget->removeTab(window->tab_widget->indexOf(tab));
        tab->setParent(nullptr);
        window.reset();
        tab->model_hash.reset();
        FilesFixture::TearDown();
    }
    bool close_accepted()
    {
        // sendEvent() delivers at once, so the answer stands when it returns. Unlike
        // QWidget::close() it does not itself hide an accepting window, so one test can ask twice.
        QCloseEvent close;
        QCoreApplication::sendEvent(window.get(), &close);
        return close.isAccepted();
    }

    std::unique_ptr<MainWindow> window;
};

TEST_F(Closing, UnsavedChangesAreAskedAbout)
{
    tree_helpers::attach_child(tree_helpers::root_of(tab), 300, 200);
    tab->model_hash = QStringLiteral("differs from the model");
    {
        BoxAnswerer no(QMessageBox::No);
        EXPECT_FALSE(close_accepted());
        EXPECT_EQ(no.texts,
                  QStringList{"You have unsaved changes. Are you sure you want to close without saving?"});
    }
    {
        BoxAnswerer yes(QMessageBox::Yes);
        EXPECT_TRUE(close_accepted());
        EXPECT_EQ(yes.texts.size(), 1);
    }
}

TEST_F(Closing, ASaveBeingWrittenEndsFirst)
{
    nlohmann::ordered_json big = sample_record("Big");
    big["module_window"]["image_bin"] = QByteArray(20 * 1024 * 1024, 'x').toBase64().toStdString();
    const QString path = dir.filePath("closing.zpk");
    tab->storing_instance->start_save(tab, {path, "ZPK (*.zpk)"}, big, "closing");
    // Nothing waits between this and the checks below, so the close itself has to finish the save.
    EXPECT_TRUE(close_accepted());
    EXPECT_FALSE(tab->storing_instance->save_running());
    ASSERT_TRUE(tab->saved_file_path.has_value());
    EXPECT_EQ(tab->saved_file_path->first, path);
    EXPECT_FALSE(tab->is_busy());
}

TEST_F(Closing, NotWhileALoadReadsTheFile)
{
    tab->busy = BotModules::Busy::Loading;
    EXPECT_FALSE(close_accepted());
    tab->busy = BotModules::Busy::Idle;
    EXPECT_TRUE(close_accepted());
}

TEST_F(Closing, AskedForDuringALoadClosesOnceTheLoadHasEnded)
{
    // A model of the root and one child, as the tab exports it.
    tree_helpers::attach_child(tree_helpers::root_of(tab), 300, 200);
    const QString good = dir.filePath("good.zpk");
    ASSERT_TRUE(Format::ModelFileCodec::write_file(good, tab->export_model(true).value(), format_test::test_key()).ok());
    const QString bad = dir.filePath("bad.zpk");
    // Written with the same key as the good file: what differs is the content, which is no model.
    ASSERT_TRUE(Format::ModelFileCodec::write_file(bad, {{"not", "a model"}}, format_test::test_key()).ok());
    tab->create_new_canvas(true, true);

    struct Row {
        const char *name;
        QString path;
        bool loaded;
    };
    const Row rows[] = {{"a model that loads", good, true}, {"a file the load refuses", bad, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        window->show();
        // Without this the refused file's row would still find the path left by the first row.
        tab->saved_file_path.reset();
        tab->open_file_dialog = [&] { return ModelFilePath(row.path, "ZPK (*.zpk)"); };
        bool busy_at_close = false;
        // Asked for while the load lets events through.
        QTimer::singleShot(0, window.get(), [&] {
            busy_at_close = tab->busy == BotModules::Busy::Loading;
            window->close();
        });
        BoxAnswerer boxes;
        tab->load_model();
        EXPECT_TRUE(busy_at_close);
        EXPECT_TRUE(window->isVisible()) << "not while the load goes on";
        EXPECT_TRUE(wait_until([&] { return !window->isVisible(); }));
        EXPECT_EQ(tab->saved_file_path.has_value(), row.loaded);
        // The file's model; after a refused load, the one loaded before.
        EXPECT_EQ(tab->root_node->children.size(), 1u);
    }
    // The function last set holds references to locals of this test, so it is dropped here.
    tab->open_file_dialog = {};
}

} // namespace
