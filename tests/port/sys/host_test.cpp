/*
 * Checks that the host name lookup agrees with gethostname, and that a name set for tests replaces
 * it until a null clears it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

#include "port/sys/host.h"

TEST(PortHost, SystemNameAndTestSeam) {
    char expected[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(gethostname(expected, sizeof(expected) - 1), 0);
    std::string name;
    ASSERT_EQ(port::get_host_name(name), 0);
    EXPECT_EQ(name, expected);

    port::set_host_name_for_test("ws-07.example");
    ASSERT_EQ(port::get_host_name(name), 0);
    EXPECT_EQ(name, "ws-07.example");
    port::set_host_name_for_test(nullptr);
    ASSERT_EQ(port::get_host_name(name), 0);
    EXPECT_EQ(name, expected);
}
