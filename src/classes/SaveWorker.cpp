#include "classes/SaveWorker.h"

#include "format/ModelFileIO.h"

#include <exception>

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
        Format::Result<QByteArray> bytes = Format::ModelFileIO::encode_consuming(
            std::move(data), ckey, [this](int value) { emit save_signals->progress(value); });
        data = nlohmann::ordered_json();
        if (!bytes) {
            result.error = bytes.error();
        } else {
            const auto written = Format::ModelFileIO::write_atomically(file_path.first, bytes.value());
            if (written)
                result.file = file_path;
            else
                result.error = written.error();
        }
    } catch (const std::exception &error) {
        result.error = QString::fromUtf8(error.what());
    } catch (...) {
        result.error = QStringLiteral("unknown error");
    }
    emit save_signals->result(result);
}
