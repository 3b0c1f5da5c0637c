// Gives the test process (and the processes it starts) a runtime folder of
// its own, so parallel test runs never see each other's windows.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/base/environment.h"

namespace win::test {

class PrivateRuntimeFolder : public ::testing::Environment {
public:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kw-win-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    sys::SetEnvText("XDG_RUNTIME_DIR", folder_.string());
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

private:
  std::filesystem::path folder_;
};

} // namespace win::test
