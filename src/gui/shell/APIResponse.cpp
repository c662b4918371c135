/*
 * Builds the fixed records returned in place of a service answer; none has a "version" member.
 */
#include "gui/shell/APIResponse.h"

namespace api_response {

namespace {
APIResponse error_record(const char *message)
{
    APIResponse record = APIResponse::object();
    // The ordered JSON type keeps insertion order, so "status" is written before "message".
    record["status"] = "error";
    record["message"] = message;
    return record;
}
} // namespace

APIResponse connection_error()
{
    return error_record("Unable to connect. \nEnsure you're online and retry.");
}

APIResponse maintenance_error()
{
    return error_record("Our servers are currently undergoing maintenance.\nPlease try again later");
}

APIResponse base_error() { return error_record("An error occured"); }

} // namespace api_response
