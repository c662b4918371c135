/*
 * Builds trees, files and comparable text for the model tests. A failed check is reported through
 * gtest inside the helper and does not end the calling test, which goes on with an empty string
 * from text_of or empty bytes from read_file.
 */
#include "ModelTestSupport.h"

#include "format/JsonText.h"
#include "model/RecordImport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

namespace model_test {

std::string text_of(const nlohmann::ordered_json &record)
{
    Format::Result<std::string> text = Format::JsonText::dump(record);
    EXPECT_TRUE(text.ok()) << text.error().toStdString();
    return text.ok() ? text.value() : std::string();
}

std::string text_of(const char *json)
{
    return text_of(nlohmann::ordered_json::parse(json));
}

Node &child_at(Node &parent, int x, int y)
{
    Node &child = model::make_child_node(parent, {});
    child.record.position = {x, y};
    return child;
}

void set_values(model::ModuleRecord &record, const nlohmann::ordered_json &values)
{
    for (const auto &[name, value] : values.items()) {
        Format::Result<nlohmann::ordered_json> set = record.set_value(QString::fromStdString(name), value);
        EXPECT_TRUE(set.ok()) << name << ": " << set.error().toStdString();
    }
}

// The ASSERT macros leave only this function, so after a failed open or write the caller still
// runs on.
void write_file(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray read_file(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QStringList entries_of(const QString &folder)
{
    // Hidden and system entries are listed too, so a leftover dot file shows up in a comparison of
    // folder contents.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

QByteArray png_bytes()
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(qRgb(10, 200, 30));
    // One pixel differs from the fill, so the picture is not a single flat colour.
    image.setPixel(1, 1, qRgb(250, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace model_test
