// Saves and loads model files through the Models tab's store, for checks made by other
// programs. The key comes from the TAVREL_MODEL_KEY setting; runs offscreen.
//
//   model_service_tool store <model.zpk> <record.json>
//       builds a model of a root with two children and a grandchild on the canvas, saves
//       it with the store's save to <model.zpk>, and writes the model's exported record
//       (as the file should hold it) to <record.json>
//   model_service_tool load <model.zpk> <record.json>
//       loads <model.zpk> with the store's load onto the canvas and writes the loaded
//       model's exported record to <record.json>
//   model_service_tool hold <model.zpk> <pictures folder>
//       loads <model.zpk> with the store's load, its pictures going to <pictures folder>,
//       prints the picture path of each module that has one, one a line, then "ready", and
//       runs on until its standard input closes (another program beside the caller); each
//       line "load" it reads there loads the file once more and prints as the first load
//
// Exit status 0 on success, 1 with a reason on standard error on failure, 2 on bad usage.

#include "gui/canvas/BotModules.h"
#include "gui/module/ModuleWindow.h"
#include "gui/canvas/NodeModuleMapping.h"
#include "gui/canvas/Storing.h"
#include "format/JsonText.h"
#include "model/Node.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <cstdio>
#include <cstring>

namespace {

int fail(const QString &reason)
{
    std::fprintf(stderr, "model_service_tool: %s\n", qPrintable(reason));
    return 1;
}

// Writes the model's exported record, with its pictures, to `record_path`.
int write_export(BotModules *tab, const QString &record_path)
{
    const auto record = tab->export_model(true);
    if (!record)
        return fail(record.error());
    const auto text = Format::JsonText::dump(record.value());
    if (!text)
        return fail(text.error());
    QFile file(record_path);
    const qint64 size = qint64(text.value().size());
    if (!file.open(QIODevice::WriteOnly) || file.write(text.value().data(), size) != size)
        return fail(file.errorString());
    return 0;
}

int store(BotModules *tab, const QString &model_path, const QString &record_path)
{
    ModuleWindow *root = NodeModuleMapping::instance().get_module_window(tab->root_node);
    Node *first = root->add_child();
    root->add_child();
    NodeModuleMapping::instance().get_module_window(first)->add_child();

    tab->saved_file_path = ModelFilePath(model_path, QStringLiteral("ZPK (*.zpk)"));
    tab->save_model(true);
    if (!QTest::qWaitFor([tab] { return !tab->is_busy(); }, 60000))
        return fail(QStringLiteral("the save did not end"));
    if (tab->saved_file_path->first != model_path || tab->is_dirty())
        return fail(QStringLiteral("the save did not write %1").arg(model_path));

    return write_export(tab, record_path);
}

int load(BotModules *tab, const QString &model_path, const QString &record_path)
{
    tab->open_file_dialog = [&] { return ModelFilePath(model_path, QStringLiteral("ZPK (*.zpk)")); };
    tab->load_model();
    if (!tab->saved_file_path || tab->saved_file_path->first != model_path)
        return fail(QStringLiteral("the load did not take %1").arg(model_path));
    return write_export(tab, record_path);
}

int hold(BotModules *tab, const QString &model_path)
{
    tab->open_file_dialog = [&] { return ModelFilePath(model_path, QStringLiteral("ZPK (*.zpk)")); };
    char line[64] = "load\n";
    do {
        if (std::strcmp(line, "load\n") != 0)
            continue;
        tab->saved_file_path.reset();
        tab->load_model();
        if (!tab->saved_file_path || tab->saved_file_path->first != model_path)
            return fail(QStringLiteral("the load did not take %1").arg(model_path));
        for (const Node *node : tab->root_node->subtree()) {
            if (node->record.image_path)
                std::printf("%s\n", node->record.image_path->c_str());
        }
        std::printf("ready\n");
        std::fflush(stdout);
    } while (std::fgets(line, sizeof line, stdin) != nullptr);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const bool storing = argc == 4 && std::strcmp(argv[1], "store") == 0;
    const bool holding = argc == 4 && std::strcmp(argv[1], "hold") == 0;
    if (argc != 4 || (!storing && !holding && std::strcmp(argv[1], "load") != 0)) {
        std::fprintf(stderr, "usage: model_service_tool store|load <model.zpk> <record.json>\n"
                             "       model_service_tool hold <model.zpk> <pictures folder>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A failure is shown in a message box: its text goes to standard error as well, and
    // the box is closed so that the tool ends.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->reject();
    });
    closer.start(10);
    BotModules *tab = BotModules::instance();
    tab->init_ui();
    if (!tab->storing_instance->ckey)
        return fail(tab->storing_instance->key_error);
    // Pictures of a loaded model go to a folder of the tool's own.
    QTemporaryDir pictures;
    tab->storing_instance->pictures_folder = holding ? QString::fromLocal8Bit(argv[3]) : pictures.path();
    const QString model_path = QString::fromLocal8Bit(argv[2]);
    const QString record_path = QString::fromLocal8Bit(argv[3]);
    const int status = holding ? hold(tab, model_path)
                       : storing ? store(tab, model_path, record_path)
                                 : load(tab, model_path, record_path);
    delete tab;
    return status;
}
