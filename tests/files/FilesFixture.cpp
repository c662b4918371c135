/*
 * Supplies the set-up shared by tests that save and load model files: a tab whose file dialogs
 * return without a user, a timer that answers message boxes, and a sample record. The timer also
 * fires inside the event loop of a modal box, so a test may call code that blocks on one.
 * Tear-down ends a running save before it replaces the storing object.
 */
#include "FilesFixture.h"

#include "FormatTestSupport.h"
#include "TreeHelpers.h"
#include "gui/canvas/BotModules.h"
#include "gui/canvas/Storing.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QTest>

namespace files_test {

BoxAnswerer::BoxAnswerer(QMessageBox::StandardButton answer) : answer_(answer)
{
    connect(&timer_, &QTimer::timeout, this, &BoxAnswerer::answer_open_box);
    timer_.start(5);
}

void BoxAnswerer::answer_open_box()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible())
        return;
    texts << box->text();
    bool progress = false;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (qobject_cast<QProgressDialog *>(window) != nullptr && window->isVisible())
            progress = true;
    progress_shown << progress;
    QAbstractButton *button = box->button(answer_);
    // Boxes without the chosen button fall back to Ok, then to No: an answerer set to Yes clicks
    // Ok on a box that offers only Ok.
    if (button == nullptr)
        button = box->button(QMessageBox::Ok);
    if (button == nullptr)
        button = box->button(QMessageBox::No);
    button->click();
}

void FilesFixture::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    qputenv("TAVREL_MODEL_KEY", format_test::key_text());
    tab = tree_helpers::fresh_tab();
    tab->storing_instance = std::make_unique<Storing>();
    pictures = dir.filePath("pictures");
    tab->storing_instance->pictures_folder = pictures;
    tab->storing_instance->save_file_dialog = [this] {
        ++save_dialogs;
        return ModelFilePath();
    };
    tab->open_file_dialog = [this] {
        ++open_dialogs;
        return ModelFilePath();
    };
    tab->saved_file_path.reset();
}

void FilesFixture::TearDown()
{
    wait_for_saves();
    tab->busy = BotModules::Busy::Idle;
    // A new store and an empty dialog function drop the lambdas from SetUp, which capture this
    // fixture; gtest deletes it after the test.
    tab->storing_instance = std::make_unique<Storing>();
    tab->open_file_dialog = {};
    tree_helpers::flush_deletions();
}

bool FilesFixture::wait_until(const std::function<bool()> &done)
{
    return QTest::qWaitFor(done, 20000);
}

void FilesFixture::wait_for_saves()
{
    if (tab == nullptr || !tab->storing_instance)
        return;
    tab->storing_instance->finish_save();
}

nlohmann::ordered_json sample_record(const char *title)
{
    nlohmann::ordered_json root;
    root["id"] = 0;
    root["window_title"] = title;
    // The picture value is the base64 of 200000 bytes: 66667 groups of three, the last one padded,
    // give 266668 characters.
    root["module_window"] = {{"type_combo", 0}, {"precision_spinbox", 0.8},
                             {"image_filename", "a1.png"},
                             {"image_bin", QByteArray(200000, 'Q').toBase64().toStdString()}};
    root["model_options"] = {{"z", {{"name", "z"}, {"default", 3.0}}}};
    nlohmann::ordered_json child = {{"id", 1}, {"window_title", "Child"},
                                    {"module_window", nlohmann::ordered_json::object()},
                                    {"children", nlohmann::ordered_json::array()}};
    root["children"] = nlohmann::ordered_json::array({child});
    return root;
}

// A file that cannot be opened gives an empty array, just as an empty file does, so a caller
// cannot tell the two apart.
QByteArray file_bytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

} // namespace files_test
