/*
 * Decides whether a service answer announces a newer program version and words the notice for it.
 * The answer's version is read as a number for the comparison, but the notice quotes it as
 * received.
 */
#include "gui/shell/UpdateNotice.h"

#include <cmath>

namespace update_notice {

namespace {
QString version_as_received(const APIResponse &version)
{
    // dump() would put quotation marks around a text, so a text is taken out directly.
    if (version.is_string())
        return QString::fromStdString(version.get<std::string>());
    return QString::fromStdString(version.dump());
}
} // namespace

std::optional<double> announced_version(const APIResponse &response)
{
    if (!response.is_object() || !response.contains("version"))
        return std::nullopt;
    const APIResponse &version = response["version"];
    double value = 0.0;
    if (version.is_number()) {
        value = version.get<double>();
    } else if (version.is_string()) {
        bool ok = false;
        value = QString::fromStdString(version.get<std::string>()).trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

bool is_newer(const APIResponse &response)
{
    const std::optional<double> version = announced_version(response);
    return version && *version > VERSION;
}

QString update_available_message(const QString &site_address)
{
    return QStringLiteral("We've tightened the vrell!\nA Tavrel update is available for you. visit ")
        + site_address;
}

QString notice_text(const QString &message, const APIResponse &response)
{
    // at() throws when "version" is absent, so call this only for an answer that is_newer has
    // accepted.
    return message + QStringLiteral(" (v") + version_as_received(response.at("version"))
        + QStringLiteral(")");
}

} // namespace update_notice
