#include "gui/canvas/SaveWorker.h"

#include "gui/canvas/BotModules.h"
#include "format/ModelFileIO.h"
#include "model/RecordImport.h"
#include "model/ModelHash.h"

#include <exception>
#include <latch>
#include <optional>
#include <thread>

SaveWorker::SaveWorker(const Format::ModelKey &ckey, ModelFilePath file_path)
    : ckey(ckey), file_path(std::move(file_path)), save_signals(std::make_unique<SaveSignals>())
{
}

SaveWorker::~SaveWorker()
{
    // A worker is only destroyed once its thread is over.
    wait();
}

void SaveWorker::run()
{
    SaveResult result = identity;
    try {
        if (model::count_records(data) > BotModules::max_loaded_modules) {
            data = nlohmann::ordered_json();
            result.error = QStringLiteral("the model holds more than %1 modules, more than a load takes")
                               .arg(BotModules::max_loaded_modules);
            emit save_signals->result(result);
            return;
        }
        // The hash is taken from the record being written, on a thread of its own while the
        // file is made. Its record is made from the saved one, which stays whole until then.
        QString model_hash = result.model_hash;
        std::optional<std::latch> copied;
        std::jthread hasher;
        if (replaced_pictures) {
            copied.emplace(1);
            hasher = std::jthread([this, &copied, &model_hash] {
                std::optional<nlohmann::ordered_json> unpictured;
                try {
                    unpictured = model::record_without_pictures(data, std::move(*replaced_pictures));
                } catch (...) {
                }
                // From here on the saved record may be released.
                copied->count_down();
                try {
                    const Format::Result<QString> hash =
                        unpictured ? model::hash_of_record(*unpictured) : Format::Failure{QString()};
                    model_hash = hash ? hash.value() : QString();
                } catch (...) {
                    model_hash = QString();
                }
            });
        }
        const auto written = Format::ModelFileIO::write_record(
            file_path.first, data, ckey, [this](int value) { emit save_signals->progress(value); },
            [&copied] {
                if (copied)
                    copied->wait();
            },
            max_content_size,
            [&hasher, &model_hash]() -> Format::Result<bool> {
                // Without the model's hash a saved file could not be told from later
                // edits: the file is kept only with it.
                if (hasher.joinable())
                    hasher.join();
                if (model_hash.isEmpty())
                    return Format::Failure{QStringLiteral("the model's hash could not be taken")};
                return true;
            });
        if (hasher.joinable())
            hasher.join();
        data = nlohmann::ordered_json();
        replaced_pictures.reset();
        result.model_hash = model_hash;
        if (written)
            result.file = file_path;
        else {
            result.error = written.error();
            result.error_kind = written.kind();
        }
    } catch (const std::exception &error) {
        result.error = QString::fromUtf8(error.what());
    } catch (...) {
        result.error = QStringLiteral("unknown error");
    }
    emit save_signals->result(result);
}
