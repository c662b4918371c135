/*
 * Fixes which service answers count as an update and how the notice words them. Each answer is
 * parsed from JSON text and given to is_newer(); notice_text() is asked only for those that are
 * newer, since it needs a version to show. The table expects 1.12 to be newer than the running
 * version and 1.11 not to be, so it has to change when the running version does.
 */
#include "gui/shell/UpdateNotice.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct VersionCase {
    std::string answer;
    bool newer;
    std::string shown; // the notice's version text, when newer
};

TEST(UpdateNotice, VersionsCompareAsDecimalNumbers)
{
    // Versions are compared as decimals and not part by part: 1.2 is newer than 1.11, while
    // "1.100" equals 1.1 and is older. Text that is not one finite number is never newer. The
    // shown text stays as it was sent, so 2.0 does not become 2 and " 1.3 " keeps its spaces.
    const std::vector<VersionCase> cases = {
        {R"({"version": 1.12})", true, "1.12"},
        {R"({"version": "1.12"})", true, "1.12"},
        {R"({"version": 1.2})", true, "1.2"},
        {R"({"version": "1.2"})", true, "1.2"},
        {R"({"version": 2})", true, "2"},
        {R"({"version": 2.0})", true, "2.0"},
        {R"({"version": " 1.3 "})", true, " 1.3 "},
        {R"({"version": 1.11})", false, ""},
        {R"({"version": "1.110"})", false, ""},
        {R"({"version": 1.110})", false, ""},
        {R"({"version": "1.100"})", false, ""},
        {R"({"version": 1.109999})", false, ""},
        {R"({"version": 1})", false, ""},
        {R"({"version": -3})", false, ""},
        {R"({"version": "1.2.1"})", false, ""},
        {R"({"version": "v1.2"})", false, ""},
        {R"({"version": "inf"})", false, ""},
        {R"({"version": "nan"})", false, ""},
        {R"({"version": ""})", false, ""},
        {R"({"version": true})", false, ""},
        {R"({"version": null})", false, ""},
        {R"({"version": [2]})", false, ""},
        {R"({"status": "error", "message": "An error occured"})", false, ""},
        {R"([2])", false, ""},
    };
    for (const VersionCase &c : cases) {
        SCOPED_TRACE(c.answer);
        const APIResponse answer = APIResponse::parse(c.answer);
        EXPECT_EQ(update_notice::is_newer(answer), c.newer);
        if (c.newer) {
            EXPECT_EQ(update_notice::notice_text(QStringLiteral("msg"), answer).toStdString(),
                      "msg (v" + c.shown + ")");
        }
    }
}

TEST(UpdateNotice, TextEndsWithTheSiteAddressAndVersion)
{
    const QString message = update_notice::update_available_message(QStringLiteral("https://example.test"));
    EXPECT_EQ(message, QStringLiteral("We've tightened the vrell!\nA Tavrel update is available for "
                                      "you. visit https://example.test"));
    EXPECT_EQ(update_notice::notice_text(message, APIResponse::parse(R"({"version": 1.12})")),
              message + QStringLiteral(" (v1.12)"));
}

TEST(UpdateNotice, RunningVersionMatchesTheBuild)
{
    // The version is kept both in the code and in the build, and this fails when only one is
    // raised. QString::number drops trailing zeros, so a build text of 1.20 would not match.
    EXPECT_EQ(QString::number(update_notice::VERSION), QStringLiteral(TAVREL_VERSION_TEXT));
}

} // namespace
