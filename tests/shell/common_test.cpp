#include "Common.h"

#include <gtest/gtest.h>

TEST(Common, ScaleFactorIsEmptyUntilSetThenStable)
{
    EXPECT_FALSE(Common::get_scale_factor().has_value());
    Common::set_scale_factor(2.0);
    ASSERT_TRUE(Common::get_scale_factor().has_value());
    EXPECT_DOUBLE_EQ(*Common::get_scale_factor(), 2.0);
    EXPECT_DOUBLE_EQ(*Common::get_scale_factor(), 2.0);
}
