#pragma once

#include <nlohmann/json.hpp>

// What an update check hands to its callback: the web service's JSON object with the
// member "version", or one of the error records below ("status" and "message" only).
using APIResponse = nlohmann::ordered_json;

namespace api_response {

// The probe found no network; nothing was posted.
APIResponse connection_error();
// The service answered with a status other than 200.
APIResponse maintenance_error();
// An answer without a usable version, or any failure while asking.
APIResponse base_error();

} // namespace api_response
