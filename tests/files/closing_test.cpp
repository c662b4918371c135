#include "FilesFixture.h"
#include "TreeHelpers.h"
#include "classes/BotModules.h"
#include "classes/MainWindow.h"
#include "classes/Storing.h"

#include <QCloseEvent>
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
        window->tab_widget->removeTab(window->tab_widget->indexOf(tab));
        tab->setParent(nullptr);
        window.reset();
        tab->model_hash.reset();
        FilesFixture::TearDown();
    }
    bool close_accepted()
    {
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

} // namespace
