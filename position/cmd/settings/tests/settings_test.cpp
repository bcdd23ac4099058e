/*
 * Reading an empty environment yields the default CCU host "ccu".
 */
#include "position/cmd/settings/settings.h"

#include <gtest/gtest.h>

namespace settings {
namespace {
TEST(Settings, Placeholder) { EXPECT_EQ(Read(Environment{}).ccuHost, "ccu"); }
}  // namespace
}  // namespace settings
