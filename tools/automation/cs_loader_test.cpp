/*
 * Runs the loader against a shell script set up as the builder in a temporary folder, with the
 * registry moved into that folder and BuilderPath naming the script's folder. The script writes
 * its arguments one per line to a temporary file and then renames it, so Arguments sees either no
 * file or the whole list; it polls for up to ten seconds. The tests cover a normal start, a
 * running builder window taking the message instead, and starts refused for bad input or a bad
 * program file.
 */
#include "tools/automation/cs_loader.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/base/exception.h"
#include "platform/base/paths.h"
#include "platform/base/registry.h"
#include "platform/win/window.h"

namespace {

namespace fs = std::filesystem;

class CsLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stand-in builder writes each argument on a line of its own.
    builder_ = fs::path(dir_.path().toStdString()) / "bin" / kBuilderProgram;
    fs::create_directories(builder_.parent_path());
    // $0 is the script's own path, so the output lands beside it as <program>.args.
    std::ofstream(builder_) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args.tmp\"\n"
                               "mv \"$0.args.tmp\" \"$0.args\"\n";
    // Owner-only permissions (0700) make the file executable with no group or other write bit, so
    // the program checks pass.
    fs::permissions(builder_, fs::perms::owner_all);
    sys::TRegistry reg(sys::HKEY_CURRENT_USER);
    reg.OpenKey("SOFTWARE\\Vessaest", true);
    reg.WriteString("BuilderPath", builder_.parent_path().string());
  }
  std::string Arguments() const {
    const fs::path args = builder_.string() + ".args";
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(args) && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The placeholder text makes a comparison fail with a readable value when the builder never
    // ran.
    return sys::TryReadFileBytes(args).value_or("(not started)");
  }

  QTemporaryDir dir_;
  // Declared after dir_, so it is built once the folder exists and destroyed before the folder
  // goes.
  sys::ScopedRegistryFolder registry_{dir_.path().toStdString() + "/registry"};
  fs::path builder_;
  TKwCSLoaderImpl loader_;
};

TEST_F(CsLoaderTest, StartsTheBuilderWithFourArguments) {
  loader_.ShowModule("acc 1", "u01", "pass word", -5);
  EXPECT_EQ(Arguments(), "-Uu01\n-Ppass word\n-Aacc 1\n-M-5\n");
}

TEST_F(CsLoaderTest, RunningBuilderOnlyGetsTheMessage) {
  std::vector<std::pair<unsigned, long long>> got;
  const win::HWND window = win::CreateMessageWindow(kBuilderWindowClass, "any title",
                                                    [&](win::HWND, win::UINT msg, win::WPARAM w, win::LPARAM) {
                                                      got.emplace_back(msg, static_cast<int>(w));
                                                      return win::LRESULT(0);
                                                    });
  // The password holds a line break that a start would refuse, so a normal return shows that the
  // window path skips the checks.
  loader_.ShowModule("a", "u", "p\r\nq", 42);
  win::DestroyWindow(window);
  EXPECT_EQ(got, (std::vector<std::pair<unsigned, long long>>{{WM_BUILDER_SHOWMODULE, 42}}));
  // No .args file means the builder was not started.
  EXPECT_FALSE(fs::exists(builder_.string() + ".args"));
}

TEST_F(CsLoaderTest, RefusedStarts) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string password;
  } cases[] = {
      {"line break", [] {}, "S3cr3t\npw"},
      {"group may write", [&] { fs::permissions(builder_, fs::perms::group_write, fs::perm_options::add); }, "S3cr3t-pw"},
      {"not executable", [&] { fs::permissions(builder_, fs::perms::owner_read | fs::perms::owner_write); }, "S3cr3t-pw"},
      {"missing", [&] { fs::remove(builder_); }, "S3cr3t-pw"},
      {"relative folder",
       [] {
         sys::TRegistry reg(sys::HKEY_CURRENT_USER);
         reg.OpenKey("SOFTWARE\\Vessaest", true);
         reg.WriteString("BuilderPath", "bin");
       },
       "S3cr3t-pw"},
  };
  // Arrangements build up across the loop, so the order matters: "not executable" replaces the
  // group write bit added just before, and "relative folder" is refused before the removed file
  // would be looked for.
  for (auto& c : cases) {
    c.arrange();
    try {
      loader_.ShowModule("a", "u", c.password, 1);
      ADD_FAILURE() << c.what;
    } catch (const sys::Exception& e) {
      // rfind with position 0 matches only at the start, so this checks for the prefix.
      EXPECT_EQ(e.message().rfind("无法启动模块程序：", 0), 0u) << c.what;
      // No refusal message may contain the password.
      EXPECT_EQ(e.message().find(c.password), std::string::npos) << c.what;
    }
  }
  // None of the refused cases may have started the builder.
  EXPECT_FALSE(fs::exists(builder_.string() + ".args"));
}

}  // namespace
