// Tests that need something from outside the project (a program such as
// zip or crashmail, the real published nodelists) skip when it is missing.
// With TALVEN_REQUIRE_ALL=1 in the environment everything must be there
// (CI installs it all), and a missing one fails the test instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace talven::testing {

inline bool RequireAll() {
  const char* value = std::getenv("TALVEN_REQUIRE_ALL");
  return value && std::string(value) == "1";
}

// True when `program` is found on PATH.
inline bool ToolInstalled(const std::string& program) {
  std::string command = "command -v '" + program + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// A part of a test left out for want of `what`, the rest still runs: said
// on the output, and a failure under TALVEN_REQUIRE_ALL=1.
inline void MissingPart(const std::string& what) {
  if (RequireAll()) {
    ADD_FAILURE() << what << " (TALVEN_REQUIRE_ALL=1: nothing may be left out)";
  } else {
    std::cout << "SKIP: " << what << "\n";
  }
}

}  // namespace talven::testing

// Ends the test as skipped for want of `what` (a failure under
// TALVEN_REQUIRE_ALL=1). Only in a test body or another void function.
#define TALVEN_SKIP_MISSING(what)                                            \
  do {                                                                       \
    if (::talven::testing::RequireAll()) {                                   \
      FAIL() << (what) << " (TALVEN_REQUIRE_ALL=1: nothing may be skipped)"; \
    } else {                                                                 \
      GTEST_SKIP() << (what);                                                \
    }                                                                        \
  } while (false)

// Skips the test unless every program named is on PATH.
// clang-format off
#define TALVEN_REQUIRE_TOOLS(...)                                   \
  for (const char* talven_tool : {__VA_ARGS__})                     \
    if (!::talven::testing::ToolInstalled(talven_tool))             \
      TALVEN_SKIP_MISSING(std::string(talven_tool) + " not installed")
// clang-format on
