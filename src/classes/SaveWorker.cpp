#include "classes/SaveWorker.h"

#include "format/ModelFileIO.h"
#include "model/ModelHash.h"

#include <exception>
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
        // The hash is taken from the record being written, on a thread of its own while
        // the file is made; its record holds no picture, so it costs little to make.
        std::optional<nlohmann::ordered_json> unpictured;
        if (replaced_pictures)
            unpictured = model::record_without_pictures(data, std::move(*replaced_pictures));
        replaced_pictures.reset();
        QString model_hash = result.model_hash;
        std::jthread hasher;
        if (unpictured)
            hasher = std::jthread([&unpictured, &model_hash] {
                try {
                    const Format::Result<QString> hash = model::hash_of_record(*unpictured);
                    model_hash = hash ? hash.value() : QString();
                } catch (...) {
                    model_hash = QString();
                }
                unpictured.reset();
            });

        const auto written = Format::ModelFileIO::write_record(
            file_path.first, std::move(data), ckey, [this](int value) { emit save_signals->progress(value); });
        data = nlohmann::ordered_json();
        if (hasher.joinable())
            hasher.join();
        result.model_hash = model_hash;
        if (written)
            result.file = file_path;
        else
            result.error = written.error();
    } catch (const std::exception &error) {
        result.error = QString::fromUtf8(error.what());
    } catch (...) {
        result.error = QStringLiteral("unknown error");
    }
    emit save_signals->result(result);
}
