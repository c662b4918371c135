/*
 * Checks Common's process-wide state: an optional scale factor, and the style sheet path that init
 * derives from the program's argument and a start folder.
 */
#include "Common.h"

#include <QDir>

#include <gtest/gtest.h>

TEST(Common, ScaleFactorIsEmptyUntilSetThenStable)
{
    // Holds only while nothing earlier in this process has set the factor.
    EXPECT_FALSE(Common::get_scale_factor().has_value());
    Common::set_scale_factor(2.0);
    ASSERT_TRUE(Common::get_scale_factor().has_value());
    EXPECT_DOUBLE_EQ(*Common::get_scale_factor(), 2.0);
    EXPECT_DOUBLE_EQ(*Common::get_scale_factor(), 2.0);
}

TEST(Common, StyleSheetPathFollowsTheFirstArgument)
{
    struct Case {
        const char *argv0;
        QString start;
        QString expected;
    };
    const QString here = QDir::currentPath();
    // A relative path resolves against start; a name without a slash ignores it and uses the
    // current folder.
    const Case cases[] = {
        {"/opt/tavrel/bin/Tavrel", "/somewhere", "/opt/tavrel/bin/style/stylesheet.qss"},
        {"bin/Tavrel", "/opt/tavrel", "/opt/tavrel/bin/style/stylesheet.qss"},
        {"../tavrel/./bin/Tavrel", "/opt/other", "/opt/tavrel/bin/style/stylesheet.qss"},
        {"Tavrel", "/elsewhere", here + "/style/stylesheet.qss"},
    };
    for (const Case &c : cases) {
        Common::init(c.argv0, c.start);
        EXPECT_EQ(Common::STYLESHEET_PATH, c.expected) << c.argv0;
    }
}
