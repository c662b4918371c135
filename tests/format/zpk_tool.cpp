// Writes and reads model files with the program's own codec, for checks made by other
// programs. The key comes from the TAVREL_MODEL_KEY setting.
//
//   zpk_tool encode <record.json> <model.zpk>   JSON object text -> model file
//   zpk_tool decode <model.zpk> <record.json>   model file -> the record's JSON text
//
// Exit status 0 on success, 1 with a reason on standard error on failure, 2 on bad usage.

#include "format/JsonText.h"
#include "format/ModelFileCodec.h"
#include "format/ModelKey.h"

#include <QFile>
#include <QString>
#include <cstdio>
#include <cstring>

namespace {

int fail(const QString &reason)
{
    std::fprintf(stderr, "zpk_tool: %s\n", qPrintable(reason));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4 || (std::strcmp(argv[1], "encode") != 0 && std::strcmp(argv[1], "decode") != 0)) {
        std::fprintf(stderr, "usage: zpk_tool encode|decode <input> <output>\n");
        return 2;
    }
    const auto key = Format::ModelKey::from_setting();
    if (!key)
        return fail(key.error());
    const QString input = QString::fromLocal8Bit(argv[2]);
    const QString output = QString::fromLocal8Bit(argv[3]);

    if (std::strcmp(argv[1], "encode") == 0) {
        QFile file(input);
        if (!file.open(QIODevice::ReadOnly))
            return fail(file.errorString());
        const auto record = Format::JsonText::parse_object(file.readAll());
        if (!record)
            return fail(record.error());
        const auto written =
            Format::ModelFileCodec::write_file(output, record.value(), key.value());
        return written ? 0 : fail(written.error());
    }

    const auto record = Format::ModelFileCodec::read_file(input, key.value());
    if (!record)
        return fail(record.error());
    const auto text = Format::JsonText::dump(record.value());
    if (!text)
        return fail(text.error());
    const qint64 size = qint64(text.value().size());
    QFile file(output);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.value().data(), size) != size)
        return fail(file.errorString());
    return 0;
}
