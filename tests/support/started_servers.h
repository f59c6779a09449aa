#pragma once

#include <vector>

// The debug servers a test process started, however it started them (in-process windows,
// qzvade or a launcher probe as child processes, servers whose starter is gone): the test's
// children inherit a mark in their environment, and only servers that carry this process's
// mark are counted. Servers of the same user that something else started (the tool open on
// the desktop, another test run) are never counted.
namespace started_servers {

// The environment variable that carries the mark.
inline constexpr char mark_variable[] = "QZ_TEST_STARTED_BY";

// Live (not exited) processes named `name` ("openocd" unless a test renamed its server) of
// this user that carry this test process's mark, lowest id first.
std::vector<int> live(const char *name = "openocd");

} // namespace started_servers
