// Where the file dialogs open, on a real X server (Xvfb, the xcb platform, no window manager,
// so Qt's own file dialog), driven as a user drives them: a name typed into the dialog and
// Return pressed. The working directory is the program's own folder, as
// start-up makes it, and holds files of the same names as the user's, so a name resolved
// against it instead of the folder the dialog shows is caught.

#include "FormatTestSupport.h"
#include "TestSupport.h"

#include "gui/canvas/BotModules.h"
#include "gui/canvas/NodeModuleMapping.h"
#include "gui/canvas/Storing.h"
#include "gui/module/ModuleWindow.h"
#include "gui/shell/MainWindow.h"
#include "format/ModelFileIO.h"
#include "model/Node.h"
#include "model/RecordExport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace {

// What a file dialog showed before the user answered it.
struct Shown {
    QString title;
    QStringList filters;
    std::string folder;
};

class DialogFoldersOnX11 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(dir.isValid());
        home = dir.filePath("home");
        program = dir.filePath("program");
        ASSERT_TRUE(QDir().mkpath(home));
        ASSERT_TRUE(QDir().mkpath(program));
        saved_home = qgetenv("HOME");
        if (qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
            saved_config_home = qgetenv("XDG_CONFIG_HOME");
        saved_directory = QDir::currentPath();
        // A user's fresh home, whose user folders (when any) are named in HOME/.config.
        qputenv("HOME", home.toUtf8());
        qunsetenv("XDG_CONFIG_HOME");
        // As start-up does: the program's own folder is the working directory.
        ASSERT_TRUE(QDir::setCurrent(program));
        qputenv("TAVREL_MODEL_KEY", format_test::key_text());
    }

    void TearDown() override
    {
        main_window.reset();
        QDir::setCurrent(saved_directory);
        qputenv("HOME", saved_home);
        if (saved_config_home)
            qputenv("XDG_CONFIG_HOME", *saved_config_home);
    }

    // The program as it starts, in the home arranged so far.
    void start()
    {
        tab = BotModules::instance();
        main_window = test_support::show_models_tab(QSize(1000, 600));
        ASSERT_NE(main_window, nullptr);
    }

    ModuleWindow *root_window() const { return NodeModuleMapping::instance().get_module_window(tab->root_node); }

    // Clicks `button`, and in the file dialog it opens enters `typed` as the file name and
    // presses Return; then waits until the tab is idle. A message box on the way (the
    // dialog's question about a file of that name, a failure) is answered No and recorded as
    // a failure; a dialog that stays open after the Return is cancelled.
    Shown use_dialog(QPushButton *button, const QString &typed)
    {
        Shown shown;
        QPointer<QFileDialog> answered;
        bool returned = false;
        QStringList messages;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(modal); box != nullptr && box->isVisible()) {
                messages << box->text();
                box->done(QMessageBox::No);
                return;
            }
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            if (dialog == nullptr || !dialog->isVisible())
                return;
            if (!answered.isNull()) {
                if (returned) {
                    ADD_FAILURE() << "the dialog took no " << typed.toStdString();
                    dialog->reject();
                }
                return;
            }
            answered = dialog;
            shown = {dialog->windowTitle(), dialog->nameFilters(), dialog->directory().absolutePath().toStdString()};
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            if (name == nullptr) {
                ADD_FAILURE() << "not Qt's own file dialog";
                dialog->reject();
                return;
            }
            // The name as the user leaves it in the field (typing it key by key would race
            // the completer's pop-up for the Return). The Return is pressed once this slot
            // has returned, so that the watch sees a question the dialog asks on it.
            name->setText(typed);
            QTimer::singleShot(0, name, [name, &returned] {
                QTest::keyClick(name, Qt::Key_Return);
                returned = true;
            });
        });
        watch.start(10);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return returned && !tab->is_busy(); }, 30000))
            << "no file dialog, or the command never ended";
        watch.stop();
        EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
        return shown;
    }

    // A picture of `colour` written at `path`.
    static void picture(const QString &path, Qt::GlobalColor colour)
    {
        QImage made(24, 16, QImage::Format_RGB32);
        made.fill(colour);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        ASSERT_TRUE(made.save(path, "PNG"));
    }

    // A model file of a root alone, written at `path`.
    static void model_file(const QString &path)
    {
        Node root;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        const Format::Result<QByteArray> bytes =
            Format::ModelFileIO::encode(model::export_node(root).value(), format_test::test_key());
        ASSERT_TRUE(bytes);
        ASSERT_TRUE(Format::ModelFileIO::write_atomically(path, bytes.value()));
    }

    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The root window's template picture copy holds the file at `source`.
    void expect_picture_from(const QString &source) const
    {
        const std::optional<std::string> &copy = root_window()->record().image_path;
        ASSERT_TRUE(copy.has_value()) << "no picture was taken";
        EXPECT_TRUE(contents(QString::fromStdString(*copy)) == contents(source))
            << "the picture was taken from elsewhere than " << source.toStdString();
    }

    QPushButton *load_image_button() const
    {
        ModuleWindow *root = root_window();
        EXPECT_NE(root, nullptr);
        EXPECT_TRUE(root->load_image_button->isVisibleTo(root)) << "the root is no Image module";
        return root->load_image_button;
    }

    QTemporaryDir dir;
    QString home;
    QString program;
    QByteArray saved_home;
    std::optional<QByteArray> saved_config_home;
    QString saved_directory;
    BotModules *tab = nullptr;
    std::unique_ptr<MainWindow> main_window;
};

// How a fresh home names the user's documents folder, and where the dialogs open in it.
struct Home {
    const char *name;
    // Arranges the home; the folder the dialogs should open in, relative to it.
    std::function<QString(const QString &home)> arrange;

    friend void PrintTo(const Home &home, std::ostream *out) { *out << home.name; }
};

class FreshStart : public DialogFoldersOnX11, public ::testing::WithParamInterface<Home>
{
};

TEST_P(FreshStart, SaveAndLoadImageOpenInTheDocumentsFolderAndTakeABareNameThere)
{
    const QString expected = QDir(home).filePath(GetParam().arrange(home));
    // Decoys under the same names in the working directory.
    picture(QDir(program).filePath("shot.png"), Qt::blue);
    picture(QDir(expected).filePath("shot.png"), Qt::red);
    start();

    const Shown save = use_dialog(tab->save_btn, QStringLiteral("startdir-probe.zpk"));
    EXPECT_EQ(save.title, "Save Automation Task");
    EXPECT_EQ(save.filters, QStringList{"ZPK (*.zpk)"});
    EXPECT_EQ(save.folder, expected.toStdString());
    EXPECT_TRUE(QFileInfo::exists(QDir(expected).filePath("startdir-probe.zpk")));
    EXPECT_FALSE(QFileInfo::exists(QDir(program).filePath("startdir-probe.zpk"))) << "saved into the program's folder";
    ASSERT_TRUE(tab->saved_file_path.has_value());
    EXPECT_EQ(tab->saved_file_path->first.toStdString(), QDir(expected).filePath("startdir-probe.zpk").toStdString());

    const Shown image = use_dialog(load_image_button(), QStringLiteral("shot.png"));
    EXPECT_EQ(image.title, "Select an Image");
    EXPECT_EQ(image.folder, expected.toStdString());
    expect_picture_from(QDir(expected).filePath("shot.png"));
}

INSTANTIATE_TEST_SUITE_P(
    Homes, FreshStart,
    ::testing::Values(Home{"DocumentsFolder",
                           [](const QString &home) {
                               QDir(home).mkpath("Documents");
                               return QStringLiteral("Documents");
                           }},
                      Home{"NoDocumentsFolder", [](const QString &) { return QString(); }},
                      Home{"DocumentsFolderNamedInUserDirs",
                           [](const QString &home) {
                               // The standard documents location is the one the user's
                               // folders name, not a folder called Documents.
                               QDir(home).mkpath("Documents");
                               QDir(home).mkpath("Papers");
                               QDir(home).mkpath(".config");
                               QFile dirs(QDir(home).filePath(".config/user-dirs.dirs"));
                               if (dirs.open(QIODevice::WriteOnly))
                                   dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
                               return QStringLiteral("Papers");
                           }}),
    [](const ::testing::TestParamInfo<Home> &info) { return std::string(info.param.name); });

// One program's life: each dialog opens where the user last chose a file in it, the model
// dialogs sharing one folder and "Load Image" keeping its own; the program's folder only
// once the user went there.
TEST_F(DialogFoldersOnX11, EachDialogReturnsWhereTheUserLastChoseAFile)
{
    const QString documents = QDir(home).filePath("Documents");
    const QString pictures = QDir(home).filePath("Pictures");
    const QString other = dir.filePath("other");
    ASSERT_TRUE(QDir().mkpath(other));
    picture(QDir(pictures).filePath("first.png"), Qt::green);
    picture(QDir(program).filePath("shot.png"), Qt::blue);
    picture(QDir(program).filePath("logo.png"), Qt::yellow);
    model_file(QDir(documents).filePath("prepared.zpk"));
    model_file(QDir(program).filePath("prepared.zpk"));
    model_file(QDir(program).filePath("third.zpk"));
    start();

    // A picture from another folder first: the model dialogs still open in Documents.
    EXPECT_EQ(use_dialog(load_image_button(), QDir(pictures).filePath("first.png")).folder, documents.toStdString());
    expect_picture_from(QDir(pictures).filePath("first.png"));

    const Shown load = use_dialog(tab->load_btn, QStringLiteral("prepared.zpk"));
    EXPECT_EQ(load.title, "Load Automation Task");
    EXPECT_EQ(load.filters, QStringList{"ZPK (*.zpk)"});
    EXPECT_EQ(load.folder, documents.toStdString());
    ASSERT_TRUE(tab->saved_file_path.has_value()) << "nothing was loaded";
    EXPECT_EQ(tab->saved_file_path->first.toStdString(), QDir(documents).filePath("prepared.zpk").toStdString());

    // Saved into another folder: the next Save as opens there and a bare name lands there.
    EXPECT_EQ(use_dialog(tab->save_as_btn, QDir(other).filePath("second.zpk")).folder, documents.toStdString());
    EXPECT_TRUE(QFileInfo::exists(QDir(other).filePath("second.zpk")));
    EXPECT_EQ(use_dialog(tab->save_as_btn, QStringLiteral("third.zpk")).folder, other.toStdString());
    EXPECT_TRUE(QFileInfo::exists(QDir(other).filePath("third.zpk")));

    // Load opens where the last model was saved and takes the model just saved by its name.
    QTest::mouseClick(tab->create_btn, Qt::LeftButton);
    ASSERT_FALSE(tab->saved_file_path.has_value());
    EXPECT_EQ(use_dialog(tab->load_btn, QStringLiteral("third.zpk")).folder, other.toStdString());
    ASSERT_TRUE(tab->saved_file_path.has_value()) << "nothing was loaded";
    EXPECT_EQ(tab->saved_file_path->first.toStdString(), QDir(other).filePath("third.zpk").toStdString());

    // "Load Image" opens where the last picture came from, not where the models went; the
    // user goes to the program's folder, and the next "Load Image" opens there.
    EXPECT_EQ(use_dialog(load_image_button(), QDir(program).filePath("shot.png")).folder, pictures.toStdString());
    expect_picture_from(QDir(program).filePath("shot.png"));
    EXPECT_EQ(use_dialog(load_image_button(), QStringLiteral("logo.png")).folder, program.toStdString());
    expect_picture_from(QDir(program).filePath("logo.png"));

    // The model dialogs stay where the models went.
    EXPECT_EQ(use_dialog(tab->save_as_btn, QStringLiteral("fourth")).folder, other.toStdString());
    EXPECT_TRUE(QFileInfo::exists(QDir(other).filePath("fourth"))) << "the name as typed, with nothing added";
    EXPECT_FALSE(QFileInfo::exists(QDir(program).filePath("fourth")));
}

// A folder chosen earlier that is gone by the next dialog: the dialog opens in Documents
// again, never in the working directory.
TEST_F(DialogFoldersOnX11, AFolderThatIsGoneGivesWayToDocuments)
{
    const QString documents = QDir(home).filePath("Documents");
    const QString gone = dir.filePath("gone");
    ASSERT_TRUE(QDir().mkpath(documents));
    ASSERT_TRUE(QDir().mkpath(gone));
    picture(QDir(gone).filePath("shot.png"), Qt::red);
    start();

    EXPECT_EQ(use_dialog(tab->save_as_btn, QDir(gone).filePath("model.zpk")).folder, documents.toStdString());
    EXPECT_EQ(use_dialog(load_image_button(), QDir(gone).filePath("shot.png")).folder, documents.toStdString());
    ASSERT_TRUE(QDir(gone).removeRecursively());

    EXPECT_EQ(use_dialog(tab->save_as_btn, QStringLiteral("again.zpk")).folder, documents.toStdString());
    EXPECT_TRUE(QFileInfo::exists(QDir(documents).filePath("again.zpk")));
    picture(QDir(documents).filePath("shot.png"), Qt::green);
    EXPECT_EQ(use_dialog(load_image_button(), QStringLiteral("shot.png")).folder, documents.toStdString());
    expect_picture_from(QDir(documents).filePath("shot.png"));
}

} // namespace
