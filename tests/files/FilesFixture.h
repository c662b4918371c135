#pragma once

#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

class BotModules;

namespace files_test {

// Answers every message box that opens while it lives with `answer` and keeps its text,
// and whether a progress dialog was showing beside it.
class BoxAnswerer : public QObject
{
public:
    explicit BoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok);
    QStringList texts;
    QList<bool> progress_shown;

private:
    void answer_open_box();
    QMessageBox::StandardButton answer_;
    QTimer timer_;
};

// The Models tab with a new model, a model-file store holding the test key, a pictures
// folder of its own and file dialogs that answer "cancelled" until a test says otherwise.
class FilesFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the event loop until `done` holds; false after 20 s.
    static bool wait_until(const std::function<bool()> &done);
    // Waits until the last save's result has been handled.
    void wait_for_saves();

    BotModules *tab = nullptr;
    QTemporaryDir dir;
    QString pictures;
    int save_dialogs = 0;
    int open_dialogs = 0;
};

// A small root record with a child and a picture-like value.
nlohmann::ordered_json sample_record(const char *title);

QByteArray file_bytes(const QString &path);

} // namespace files_test
