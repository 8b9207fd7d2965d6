/*
 * other_user.h - a second user for the tests that need one: root may
 * become nobody in a forked child, and a program that child runs must be
 * one it can reach, which a build tree inside a private directory (a home
 * directory, what mktemp -d makes) is not. A test that cannot have another
 * user skips with its reason.
 */
#ifndef ORVANEL_ENGINE_TESTS_OTHER_USER_H
#define ORVANEL_ENGINE_TESTS_OTHER_USER_H

#include <string>

// The user and group the child becomes.
constexpr unsigned other_user_id = 65534;

// In a forked child of a process running as root: gives up root for
// nobody, its supplementary groups (root's) as well. False when that fails
// or when the process is not root.
bool become_other_user();

// Copies `program` into `directory` (which every user can reach) with mode
// 0755, and returns the copy's path, or "" when it cannot be made.
std::string reachable_copy(const std::string &program, const std::string &directory);

#endif
