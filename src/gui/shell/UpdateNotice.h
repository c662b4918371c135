#pragma once

#include "gui/shell/APIResponse.h"

#include <QString>
#include <optional>

// What the main window needs to decide on and word the update notice; no widgets.
namespace update_notice {

// The version of the running program, compared as a decimal number.
inline constexpr double VERSION = 1.11;

// The "version" of a service answer read as a decimal number (a JSON number or a numeric
// text); none when the answer has no "version" or it cannot be read as a finite number.
std::optional<double> announced_version(const APIResponse &response);

// True when the answer announces a version greater than VERSION: 1.2 is newer than 1.11,
// 1.110 is not.
bool is_newer(const APIResponse &response);

// The first part of the notice, ending with the product web-site address.
QString update_available_message(const QString &site_address);

// The notice's text: `message`, then " (v", the announced version as received (a text
// unchanged, a number in its shortest decimal form), then ")".
QString notice_text(const QString &message, const APIResponse &response);

} // namespace update_notice
