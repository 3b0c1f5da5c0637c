// Shared by the control's tests: a private runtime folder, a core folder
// holding the stand-in core as "KwBSCore", and the stand-in's record.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/environment.h"
#include "platform/base/test_folder.h"
#include "platform/win/win_test_runtime.h"
#include "platform/win/win_test_support.h"

namespace control_test {

using win::test::WaitUntil;

// The lines the stand-in core has written so far.
inline std::vector<std::string> ReadRecord(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// Lines of the record that start with prefix.
inline std::vector<std::string> Only(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> picked;
  for (const auto& line : lines)
    if (line.rfind(prefix, 0) == 0)
      picked.push_back(line);
  return picked;
}

inline std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char c : bytes) {
    text += kDigits[c >> 4];
    text += kDigits[c & 15];
  }
  return text;
}

// The record line of a WM_COPYDATA text of the given kind.
inline std::string CopyLine(int kind, const std::string& bytes) {
  return "copydata " + std::to_string(kind) + " " + Hex(bytes);
}

// A folder with the stand-in core as KwBSCore, and the record it writes to.
class CoreFolder {
public:
  CoreFolder() {
    namespace fs = std::filesystem;
    fs::copy_file(KW_TEST_CORE, folder_ / "KwBSCore");
    fs::permissions(folder_ / "KwBSCore", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                              fs::perms::others_read | fs::perms::others_exec);
    sys::SetEnvText("KWBS_TEST_CORE_RECORD", record().string());
    sys::SetEnvText("KWBS_TEST_CORE_MODE", "");
  }
  ~CoreFolder() {
    sys::DeleteEnvText("KWBS_TEST_CORE_RECORD");
    sys::DeleteEnvText("KWBS_TEST_CORE_MODE");
  }
  std::filesystem::path path() const { return folder_.path(); }
  std::filesystem::path record() const { return folder_ / "record.txt"; }
  std::vector<std::string> Lines() const { return ReadRecord(record()); }
  void SetMode(const std::string& mode) const { sys::SetEnvText("KWBS_TEST_CORE_MODE", mode); }

private:
  sys::testing_support::TestFolder folder_;
};

} // namespace control_test
