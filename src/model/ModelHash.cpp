#include "model/ModelHash.h"

#include "format/JsonText.h"
#include "model/RecordExport.h"

#include <QCryptographicHash>

namespace model {

Format::Result<QString> hash_of_record(const nlohmann::ordered_json &record)
{
    Format::Result<std::string> text = Format::JsonText::dump_sorted(record);
    if (!text)
        return Format::Failure{text.error()};
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(text.value().data(), static_cast<qsizetype>(text.value().size())), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex());
}

Format::Result<QString> get_hash_of_model(const Node &root)
{
    Format::Result<nlohmann::ordered_json> record = export_node(root, {true, false, nullptr});
    if (!record)
        return Format::Failure{record.error()};
    return hash_of_record(record.value());
}

} // namespace model
