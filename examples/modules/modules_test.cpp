// The sample module libraries as the core sees them: file names, the entry,
// the error pair, the companion found beside its module, and the signatures.
#include <gtest/gtest.h>
#include <sodium.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/runtime/module_side.h"
#include "platform/base/environment.h"
#include "platform/vcl/forms.h"
#include "platform/win/library.h"

namespace {

// The folder of the built sample libraries comes from the build through KW_MODULES_DIR.
const std::filesystem::path kModules = KW_MODULES_DIR;

// The whole file is read as raw bytes; a file that cannot be opened gives an empty string.
std::string Bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ModulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A log per process in the test temp folder is deleted first, so Log sees only this test's
    // lines. The variable is set before any entry call reads it.
    log_ = std::filesystem::path(::testing::TempDir()) / ("kwsample_" + std::to_string(getpid()) + ".log");
    std::filesystem::remove(log_);
    setenv("KWSAMPLE_LOG", log_.c_str(), 1);
    library_ = win::LoadLibrary((kModules / "kwsample.dll").string());
    ASSERT_TRUE(library_);
    // Each test calls the library's module entry, found under the name the core uses.
    entry_ = reinterpret_cast<TNewClientForm>(win::GetProcAddress(library_, kNewClientFormName));
    ASSERT_TRUE(entry_);
  }
  void TearDown() override { std::filesystem::remove(log_); }
  std::vector<QJsonObject> Log() const {
    std::vector<QJsonObject> lines;
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line)) lines.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
    return lines;
  }
  std::filesystem::path log_;
  win::HMODULE library_{};
  TNewClientForm entry_ = nullptr;
};

TEST_F(ModulesTest, TheEntryLogsItsArgumentsAndReportsFailuresThroughTheErrorPair) {
  // The error code is cleared first, so its value after the call can only come from the "fail"
  // branch.
  sys::DeleteEnvText("MOVO_ERROR_CODE");
  EXPECT_EQ(entry_(11, 1240302, 22, "1240302", "fail:12:库坏了: 详情", "sys=1"), nullptr);
  EXPECT_EQ(sys::GetEnvText("MOVO_ERROR_CODE"), "12");
  // The message keeps its inner colon because the library reads that field with the rest flag.
  EXPECT_EQ(sys::GetEnvText("MOVO_ERROR_MSG"), "库坏了: 详情");
  sys::DeleteEnvText("MOVO_ERROR_CODE");
  EXPECT_EQ(entry_(11, 5, 22, "7", "fail-noerr", ""), reinterpret_cast<vcl::TCustomForm*>(-1));
  // "fail-noerr" must leave the error pair unset.
  EXPECT_FALSE(sys::FindEnvText("MOVO_ERROR_CODE"));
  const auto log = Log();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0].value("event").toString(), "call");
  EXPECT_EQ(log[0].value("windowCode").toInt(), 1240302);
  EXPECT_EQ(log[0].value("comm").toString(), "22");
  EXPECT_EQ(log[0].value("module").toString(), "1240302");
  EXPECT_EQ(log[0].value("param").toString(), "fail:12:库坏了: 详情");
  EXPECT_EQ(log[0].value("sysparams").toString(), "sys=1");
}

TEST_F(ModulesTest, OkGivesAFormThatReportsItsClose) {
  // "ok" matches no behaviour, so the default form comes back. Its caption holds the module code.
  vcl::TCustomForm* form = entry_(11, 5, 0, "1200", "ok", "");
  ASSERT_NE(form, nullptr);
  EXPECT_NE(form->Caption().find("1200"), std::string::npos);
  form->Close();  // no communication window here: the report goes nowhere
  const auto log = Log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().value("event").toString(), "close");
  // The form was built to report its close, even though communication window 0 receives nothing.
  EXPECT_TRUE(log.back().value("reported").toBool());
}

TEST(SampleLibrariesTest, NamesEntriesAndCompanions) {
  for (const char* name : {"kwsample.dll", "kwnoexport.dll", "kwcompanion.dll", "kwhelper.dll", "plan.dll"})
    EXPECT_TRUE(std::filesystem::exists(kModules / name)) << name;
  win::HMODULE noexport = win::LoadLibrary((kModules / "kwnoexport.dll").string());
  ASSERT_TRUE(noexport);
  // A library without the entry loads, but GetProcAddress finds nothing in it.
  EXPECT_EQ(win::GetProcAddress(noexport, kNewClientFormName), nullptr);
  win::FreeLibrary(noexport);
  // kwhelper.dll is found beside kwcompanion.dll, whatever the working folder.
  win::HMODULE companion = win::LoadLibrary((kModules / "kwcompanion.dll").string());
  ASSERT_TRUE(companion);
  auto entry = reinterpret_cast<TNewClientForm>(win::GetProcAddress(companion, kNewClientFormName));
  ASSERT_TRUE(entry);
  vcl::TCustomForm* form = entry(0, 1, 0, "1102", "", "");
  ASSERT_NE(form, nullptr);
  // The caption holds the value the companion library returns, which proves that library was found
  // and called.
  EXPECT_NE(form->Caption().find("42"), std::string::npos);
  delete form;
}

TEST(SampleLibrariesTest, SignaturesVerifyWithTheBuildKeyAndFailForOtherBytes) {
  ASSERT_GE(sodium_init(), 0);
  const std::string key = Bytes(std::filesystem::path(KW_MODULES_KEY ".pub"));
  ASSERT_EQ(key.size(), crypto_sign_PUBLICKEYBYTES);
  auto verify = [&](const std::string& listed_name, const std::string& bytes, const std::string& signature) {
    // The signed message is a fixed header line, then the listed name and a line break, then the
    // file bytes. A signature of the wrong length fails before it is checked.
    const std::string message = "VessaBS module file signature 1\n" + listed_name + "\n" + bytes;
    return signature.size() == crypto_sign_BYTES &&
           crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                       reinterpret_cast<const unsigned char*>(key.data())) == 0;
  };
  const std::string bytes = Bytes(kModules / "kwsample.dll");
  const std::string signature = Bytes(kModules / "kwsample.dll.sig");
  EXPECT_TRUE(verify("csupdate\\kwsample.dll", bytes, signature));
  // The same bytes under another listed name must fail, because the name is part of what is
  // signed.
  EXPECT_FALSE(verify("csupdate\\plan.dll", bytes, signature));  // the name is signed too
  std::string tampered = bytes;
  // Flipping one bit in the middle byte must make the signature fail.
  tampered[tampered.size() / 2] ^= 1;
  EXPECT_FALSE(verify("csupdate\\kwsample.dll", tampered, signature));
}

}  // namespace
