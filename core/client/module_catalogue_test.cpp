#include "core/client/module_catalogue.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <thread>

#include "core/runtime/compress.h"
#include "platform/base/memory_stream.h"
#include "platform/base/paths.h"
#include "platform/base/test_folder.h"
#include "platform/base/text.h"
#include "platform/data/record_set.h"
#include "platform/vcl/forms.h"

namespace fs = std::filesystem;

namespace {

const fs::path kModules = KW_MODULES_DIR;

struct Row {
  int moduleCode, windowCode;
  std::string libName, right;
};

// The login reply's master stream of a catalogue.
std::string Payload(const std::vector<Row>& rows) {
  data::RecordSet set;
  set.CreateDataSet({{"moduleCode", "int"}, {"windowCode", "int"}, {"bsModule", "int"}, {"moduleCaption"},
                     {"libName"}, {"moduleRight"}, {"classCode"}, {"defFunc"}, {"defRight"}});
  for (const Row& row : rows)
    set.AppendRecord({row.moduleCode, row.windowCode, 1, "模块" + std::to_string(row.moduleCode), row.libName,
                      row.right, "12", "f", "r"});
  return MakeCompressedPayload(set.SaveToString());
}

std::vector<std::string> Load(TvxModuleCatalogue& catalogue, const std::vector<Row>& rows) {
  const std::string payload = Payload(rows);
  sys::TMemoryStream stream;
  stream.Write(payload.data(), static_cast<std::int64_t>(payload.size()));
  return catalogue.LoadCatalogue(stream);
}

// The build tree's public module key as a module-keys line.
std::string KeyLine() {
  const std::string raw = sys::ReadFileBytes(std::string(KW_MODULES_KEY) + ".pub");
  std::string hex;
  char digits[3];
  for (unsigned char c : raw) {
    std::snprintf(digits, sizeof digits, "%02x", c);
    hex += digits;
  }
  return hex;
}

struct FakeFiles : TvxFileMgr {
  void MarkNeeded(const std::vector<std::string>&) override {}
  void HandleFileList(bool, sys::TMemoryStream*, TvxCompress&) override {}
  void HandleBlock(const std::string&, int32_t, TvxCompress&, sys::TMemoryStream&, bool, TvxCommUnit*) override {}
  bool NextBlockRequest(TXmlStream&, TvxCommUnit*) override { return false; }
  void ConnectionClosed(TvxCommUnit*) override {}
  void StartAll() override {}
  void StopAll() override {}
  bool IsPending(const std::string&) override { return false; }
  TFileWait WaitForFile(const std::string& file) override {
    waited.push_back(file);
    return ending;
  }
  std::vector<std::string> waited;
  TFileWait ending = TFileWait::Present;
};

class ModuleCatalogueTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(folder_ / "inst/csUpdate");
    for (const char* name : {"kwsample.dll", "plan.dll", "kwhelper.dll", "kwcompanion.dll", "kwnoexport.dll"}) {
      fs::copy_file(kModules / name, update_ / name);
      fs::copy_file(kModules / (std::string(name) + ".sig"), update_ / (std::string(name) + ".sig"));
    }
    // The platform library that the modules need is mapped already, as in
    // the core.
    static void* const platform = ::dlopen(KW_PLATFORM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(platform, nullptr) << ::dlerror();
    FileMgr = &files_;
    vcl::SetMessageBoxHandler([this](const vcl::MessageBoxRequest& r) {
      boxes_.push_back(r.Caption + ": " + r.Text);
      return vcl::IDOK;
    });
  }
  void TearDown() override {
    FileMgr = nullptr;
    vcl::SetMessageBoxHandler(nullptr);
    ::chdir(fs::temp_directory_path().c_str());
  }

  sys::testing_support::TestFolder folder_;
  fs::path update_ = folder_ / "inst/csUpdate";
  FakeFiles files_;
  std::vector<std::string> boxes_;
};

}  // namespace

TEST(ModuleCatalogue, LibFileNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"Plan", "Plan.dll"}, {"Plan.bpl", "Plan.dll"}, {"Plan.x.y", "Plan.dll"}, {"Plan.", "Plan.dll"}, {"", ".dll"}};
  for (const auto& [name, file] : cases)
    EXPECT_EQ(TvxModuleCatalogue::LibFileName(name), file) << name;
}

TEST_F(ModuleCatalogueTest, CatalogueListsEachNeededLibraryOnceAndFindsModulesByBothCodes) {
  TvxModuleCatalogue catalogue(folder_ / "inst", {});
  EXPECT_EQ(catalogue.GetModule(1001), nullptr);  // nothing before the first login

  EXPECT_EQ(Load(catalogue,
                 {{1001, 2001, "Plan", "1111"}, {1002, 2002, "Plan.bpl", "1"}, {1003, 2003, "NoRight", ""},
                  {1200, 1200, "KwSample", "1"}, {1201, 2001, "Other", "1"}, {1001, 9999, "Dup", "1"}}),
            (std::vector<std::string>{"csupdate\\plan.dll", "csupdate\\kwsample.dll", "csupdate\\other.dll",
                                      "csupdate\\dup.dll"}));
  const auto byCode = catalogue.GetModule(1001);
  ASSERT_NE(byCode, nullptr);
  EXPECT_EQ(byCode->LibFile, "Plan.dll");  // the first row of a code wins
  EXPECT_EQ(byCode->ModuleCaption, "模块1001");
  EXPECT_EQ(byCode->ClassCode, "12");
  EXPECT_EQ(catalogue.GetModule(1001), byCode);
  EXPECT_EQ(catalogue.GetModuleByWindow(2001), byCode);
  EXPECT_EQ(catalogue.GetModuleByWindow(9999)->LibFile, "Dup.dll");
  EXPECT_EQ(catalogue.GetModule(1003)->ModuleRight, "");
  EXPECT_EQ(catalogue.GetModule(77), nullptr);

  // A stream that does not read keeps the old catalogue; an empty one empties it.
  sys::TMemoryStream bad;
  bad.Write("\x10\0\0\0garbage", 11);
  EXPECT_THROW(catalogue.LoadCatalogue(bad), sys::Exception);
  EXPECT_EQ(catalogue.GetModule(1001), byCode);
  EXPECT_EQ(Load(catalogue, {}), std::vector<std::string>{});
  EXPECT_EQ(catalogue.GetModule(1001), nullptr);
  EXPECT_EQ(byCode->LibFile, "Plan.dll");  // a caller's entry outlives its catalogue
}

// A module code as the field reads it, whatever the column's type; a value
// that is no code fails the load and keeps the catalogue in force.
// Codes met again near and far apart (the indexes are filed some rows
// behind the reading): each code finds the first row that has it.
TEST_F(ModuleCatalogueTest, EachCodeFindsItsFirstRowInALargeCatalogue) {
  std::vector<Row> rows;
  std::map<int, std::string> firstByCode, firstByWindow;
  for (int i = 0; i < 300; ++i) {
    rows.push_back({i % 37, 5000 + i % 7 + (i / 50) * 100, "lib" + std::to_string(i), "1"});
    firstByCode.try_emplace(rows.back().moduleCode, rows.back().libName + ".dll");
    firstByWindow.try_emplace(rows.back().windowCode, rows.back().libName + ".dll");
  }
  TvxModuleCatalogue catalogue(folder_ / "inst", {});
  EXPECT_EQ(Load(catalogue, rows).size(), rows.size());
  for (const auto& [code, file] : firstByCode)
    EXPECT_EQ(catalogue.GetModule(code)->LibFile, file) << code;
  for (const auto& [window, file] : firstByWindow)
    EXPECT_EQ(catalogue.GetModuleByWindow(window)->LibFile, file) << window;
  EXPECT_EQ(catalogue.GetModule(37), nullptr);
  EXPECT_EQ(catalogue.GetModuleByWindow(5007), nullptr);
}

// A catalogue of some megabytes is read by two threads, the later rows by
// the second: codes first met in either half, or met again across them,
// find their first row, and the libraries are listed in the order first met.
TEST_F(ModuleCatalogueTest, ACatalogueReadByTwoThreadsIsFiledInRowOrder) {
  std::vector<Row> rows;
  std::map<int, std::string> firstByCode, firstByWindow;
  std::vector<std::string> listed;
  for (int i = 0; i < 12000; ++i) {
    const std::string lib = "Lib" + std::to_string(i % 997) + (i >= 6000 ? "x" : "");
    rows.push_back({i < 6000 ? i % 3000 : 3000 + i % 4000, 100000 + i % 9000, lib + ".bpl", "1"});
    firstByCode.try_emplace(rows.back().moduleCode, lib + ".dll");
    firstByWindow.try_emplace(rows.back().windowCode, lib + ".dll");
    const std::string file = "csupdate\\" + sys::LowerCase(lib) + ".dll";
    if (std::find(listed.begin(), listed.end(), file) == listed.end())
      listed.push_back(file);
  }
  TvxModuleCatalogue catalogue(folder_ / "inst", {});
  EXPECT_EQ(Load(catalogue, rows), listed);
  const auto file = [](const std::shared_ptr<const TvxModule>& module) { return module ? module->LibFile : "-"; };
  for (const auto& [code, first] : firstByCode)
    ASSERT_EQ(file(catalogue.GetModule(code)), first) << code;
  for (const auto& [window, first] : firstByWindow)
    ASSERT_EQ(file(catalogue.GetModuleByWindow(window)), first) << window;
  EXPECT_EQ(catalogue.GetModule(7000), nullptr);
}

// Rows that carry little more than their codes make a short document for
// their number, so the indexes outgrow the room the load's guess gave them:
// each code still finds the first row that has it.
TEST_F(ModuleCatalogueTest, CodesOfRowsWithFewValuesFindTheirFirstRow) {
  data::RecordSet set;
  set.CreateDataSet({{"moduleCode", "int"}, {"windowCode", "int"}, {"bsModule", "int"}, {"moduleCaption"},
                     {"libName"}, {"moduleRight"}, {"classCode"}, {"defFunc"}, {"defRight"}});
  std::map<int, int> windowByCode, codeByWindow;  // of each code's first row
  for (int i = 0; i < 4000; ++i) {
    const int code = i % 2503, window = 50000 + i % 3001;
    windowByCode.try_emplace(code, window);
    codeByWindow.try_emplace(window, code);
    set.AppendRecord({code, window});
  }
  const std::string payload = MakeCompressedPayload(set.SaveToString());
  sys::TMemoryStream stream;
  stream.Write(payload.data(), static_cast<std::int64_t>(payload.size()));
  TvxModuleCatalogue catalogue(folder_ / "inst", {});
  EXPECT_TRUE(catalogue.LoadCatalogue(stream).empty());
  for (const auto& [code, window] : windowByCode)
    ASSERT_EQ(catalogue.GetModule(code)->WindowCode, window) << code;
  for (const auto& [window, code] : codeByWindow)
    ASSERT_EQ(catalogue.GetModuleByWindow(window)->ModuleCode, code) << window;
  EXPECT_EQ(catalogue.GetModule(2503), nullptr);
  EXPECT_EQ(catalogue.GetModuleByWindow(49999), nullptr);
}

// A library is listed once, where a row with a right first names it,
// however often and in whatever spelling the rows name it again.
TEST_F(ModuleCatalogueTest, EachLibraryIsListedOnceWhereItIsFirstNamed) {
  const char* names[] = {"Beta", "alpha.bpl", "delta", "BETA.dll", "Alpha", "gamma", "Beta", "alpha.bpl", "Gamma.x",
                         "delta"};
  std::vector<Row> rows;
  for (const char* name : names)
    rows.push_back({static_cast<int>(rows.size()), 100 + static_cast<int>(rows.size()), name,
                    std::string(name) == "delta" ? "" : "1"});
  TvxModuleCatalogue catalogue(folder_ / "inst", {});
  EXPECT_EQ(Load(catalogue, rows),
            (std::vector<std::string>{"csupdate\\beta.dll", "csupdate\\alpha.dll", "csupdate\\gamma.dll"}));
  EXPECT_EQ(Load(catalogue, rows),  // the next login's lists start afresh
            (std::vector<std::string>{"csupdate\\beta.dll", "csupdate\\alpha.dll", "csupdate\\gamma.dll"}));
}

// Codes listed in order (the usual catalogue) and codes out of order are
// found alike: each code finds the first row that has it, codes below,
// between and above the listed ones find nothing.
TEST_F(ModuleCatalogueTest, CodesInOrderOrNotFindTheirFirstRow) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> codes;  // module and window code of each row
  };
  const Case cases[] = {
      {"both in order, met again", {{-3, 0}, {-3, 0}, {0, 4}, {2, 4}, {2, 9}, {2, 9}, {7, 12}}},
      {"one row", {{5, 5}}},
      {"windows out of order at the end", {{1, 10}, {2, 11}, {3, 12}, {4, 10}}},
      {"modules out of order at the start", {{9, 1}, {1, 2}, {2, 3}, {9, 4}}},
      {"both going down", {{12, 20}, {8, 15}, {8, 15}, {-1, 3}}},
  };
  for (const Case& c : cases) {
    std::vector<Row> rows;
    std::map<int, std::string> firstByCode, firstByWindow;
    for (const auto& [code, window] : c.codes) {
      rows.push_back({code, window, "lib" + std::to_string(rows.size()), "1"});
      firstByCode.try_emplace(code, rows.back().libName + ".dll");
      firstByWindow.try_emplace(window, rows.back().libName + ".dll");
    }
    TvxModuleCatalogue catalogue(folder_ / "inst", {});
    Load(catalogue, rows);
    for (int code = -6; code <= 24; ++code) {
      const auto byCode = catalogue.GetModule(code);
      const auto byWindow = catalogue.GetModuleByWindow(code);
      EXPECT_EQ(byCode ? byCode->LibFile : "-", firstByCode.count(code) ? firstByCode[code] : "-")
          << c.what << ", module " << code;
      EXPECT_EQ(byWindow ? byWindow->LibFile : "-", firstByWindow.count(code) ? firstByWindow[code] : "-")
          << c.what << ", window " << code;
    }
  }
}

// Codes close together are filed by their distance from the first one, and
// go to the table from the first that lies below it or too far above: each
// code finds the first row that has it, before and after that row, and the
// codes around every listed one find nothing but their own.
TEST_F(ModuleCatalogueTest, CodesCloseTogetherOrSpreadFindTheirFirstRow) {
  constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
  auto run = [](int from, int count, int step) {
    std::vector<int> codes;
    for (int i = 0; i < count; ++i)
      codes.push_back(from + i * step);
    return codes;
  };
  auto join = [](std::vector<std::vector<int>> parts) {
    std::vector<int> codes;
    for (const auto& part : parts)
      codes.insert(codes.end(), part.begin(), part.end());
    return codes;
  };
  struct Case {
    const char* what;
    std::vector<int> codes;  // one row each, the window code a fixed way off
  };
  const Case cases[] = {
      {"one after the other", run(1000, 3000, 1)},
      {"every fifth, filled in later", join({run(1000, 600, 5), run(1002, 600, 5)})},
      {"one far above after many", join({run(1, 1500, 1), {1000000000}, run(1, 1500, 2)})},
      {"one below after many", join({run(500, 1500, 1), {499}, run(400, 300, 1)})},
      {"the ends of the range", {0, -1, kMax, kMin, kMax - 1, kMin + 1, 0}},
      {"from the top down", run(kMax, 2000, -1)},
      {"from the bottom up", run(kMin, 2000, 1)},
  };
  for (const Case& c : cases) {
    std::vector<Row> rows;
    std::map<int, std::string> firstByCode, firstByWindow;
    for (const int code : c.codes) {
      const int window = static_cast<int>(static_cast<unsigned>(code) ^ 0x5000u);
      rows.push_back({code, window, "lib" + std::to_string(rows.size()), "1"});
      firstByCode.try_emplace(code, rows.back().libName + ".dll");
      firstByWindow.try_emplace(window, rows.back().libName + ".dll");
    }
    TvxModuleCatalogue catalogue(folder_ / "inst", {});
    Load(catalogue, rows);
    auto check = [&](const std::map<int, std::string>& first, auto find, const char* which) {
      for (const auto& [listed, file] : first)
        for (const int64_t near : {int64_t{listed} - 1, int64_t{listed}, int64_t{listed} + 1}) {
          if (near < kMin || near > kMax)
            continue;
          const int code = static_cast<int>(near);
          const auto found = find(code);
          const auto expected = first.find(code);
          ASSERT_EQ(found ? found->LibFile : "-", expected != first.end() ? expected->second : "-")
              << c.what << ", " << which << " " << code;
        }
    };
    check(firstByCode, [&](int code) { return catalogue.GetModule(code); }, "module");
    check(firstByWindow, [&](int code) { return catalogue.GetModuleByWindow(code); }, "window");
  }
}

// The rows are filed while the load stores them as long as every code is a
// plain number; from a row whose code the field must read (a blank, a sign),
// the rest is filed from the loaded set. Wherever that row stands, the
// lookups and the files listed are those of the same catalogue read whole
// by the fields: codes met again on both sides of it, library names that
// differ only in case or suffix, rows without a right, NULL codes.
TEST_F(ModuleCatalogueTest, RowsLeftToTheFieldsAreFiledAsTheOthers) {
  const int kRows = 120;
  auto payload = [&](int spelledAt, const char* libType) {
    data::RecordSet set;
    set.CreateDataSet({{"moduleCode", "string"}, {"windowCode", "int"}, {"bsModule", "int"}, {"libName", libType},
                       {"moduleRight"}});
    for (int i = 0; i < kRows; ++i) {
      const int code = i % 41;
      const data::Value window = i % 10 == 9 ? data::Value::Null() : data::Value(7000 + i % 53);
      const std::string lib = std::string(i % 3 ? "Lib" : "LIB") + std::to_string(i % 17) + (i % 2 ? ".bpl" : "");
      set.AppendRecord({i == spelledAt ? " " + std::to_string(code) : std::to_string(code), window, 1,
                        std::string(libType) == "string" ? data::Value(lib) : data::Value(1.5 + i % 4),
                        i % 7 == 3 ? "" : "1"});
    }
    return MakeCompressedPayload(set.SaveToString());
  };
  auto read = [&](const std::string& bytes, std::vector<std::string>& files) {
    auto catalogue = std::make_unique<TvxModuleCatalogue>(folder_ / "inst", TModuleKeys{});
    sys::TMemoryStream stream;
    stream.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    files = catalogue->LoadCatalogue(stream);
    return catalogue;
  };
  auto lookups = [](TvxModuleCatalogue& catalogue) {
    std::vector<std::string> found;
    for (int code = -1; code <= 41; ++code)
      found.push_back(catalogue.GetModule(code) ? catalogue.GetModule(code)->LibFile : "-");
    for (int window = 0; window <= 7053; window += window == 0 ? 7000 : 1)
      found.push_back(catalogue.GetModuleByWindow(window) ? catalogue.GetModuleByWindow(window)->LibFile : "-");
    return found;
  };
  for (const char* libType : {"string", "r8"}) {
    std::vector<std::string> plainFiles;
    const auto plain = read(payload(-1, libType), plainFiles);
    EXPECT_EQ(plainFiles.size(), std::string(libType) == "string" ? 17u : 4u) << libType;
    if (std::string(libType) == "string")
      EXPECT_EQ(plainFiles.front(), "csupdate\\lib0.dll");
    else
      EXPECT_EQ(plainFiles.front(), "csupdate\\1.dll");  // 1.5 names "1.dll"
    for (const int spelledAt : {0, 1, 40, kRows - 1}) {
      std::vector<std::string> files;
      const auto catalogue = read(payload(spelledAt, libType), files);
      EXPECT_EQ(files, plainFiles) << libType << ", " << spelledAt;
      EXPECT_EQ(lookups(*catalogue), lookups(*plain)) << libType << ", " << spelledAt;
    }
  }
}

TEST_F(ModuleCatalogueTest, ModuleCodesReadAsTheFieldReadsThem) {
  struct Case {
    const char* type;
    data::Value code;
    std::optional<int> expected;  // none: the load fails
  };
  const Case cases[] = {
      {"int", 1200, 1200},           {"int", -7, -7},
      {"string", " 1200 ", 1200},    {"string", "+1200", 1200},
      {"string", "0012", 12},        {"r8", 1200.4, 1200},
      {"int", data::Value::Null(), 0}, {"string", "12ab", std::nullopt},
      {"string", "", std::nullopt},  {"i8", int64_t{3000000000}, std::nullopt},
      {"string", "1.5", std::nullopt},  {"string", "123456789", 123456789},
      {"string", "1234567890", 1234567890},
  };
  for (const Case& c : cases) {
    TvxModuleCatalogue catalogue(folder_ / "inst", {});
    Load(catalogue, {{5, 9000, "Kept", "1"}});
    data::RecordSet set;
    set.CreateDataSet({{"moduleCode", c.type}, {"windowCode", "int"}, {"libName"}, {"moduleRight"}});
    set.AppendRecord({c.code, 9001, "Plan", "1"});
    const std::string payload = MakeCompressedPayload(set.SaveToString());
    sys::TMemoryStream stream;
    stream.Write(payload.data(), static_cast<std::int64_t>(payload.size()));
    if (c.expected) {
      catalogue.LoadCatalogue(stream);
      ASSERT_NE(catalogue.GetModuleByWindow(9001), nullptr) << c.type;
      EXPECT_EQ(catalogue.GetModuleByWindow(9001)->ModuleCode, *c.expected) << c.type;
      EXPECT_EQ(catalogue.GetModule(*c.expected), catalogue.GetModuleByWindow(9001)) << c.type;
    } else {
      EXPECT_THROW(catalogue.LoadCatalogue(stream), sys::Exception) << c.type;
      EXPECT_EQ(catalogue.GetModule(5)->LibFile, "Kept.dll") << c.type;
    }
  }
}

// Lookups on one thread while login replies are loaded on another always see
// one whole catalogue.
TEST_F(ModuleCatalogueTest, LookupsDuringLoadsSeeOneWholeCatalogue) {
  TvxModuleCatalogue catalogue(folder_ / "inst", {});
  Load(catalogue, {{1001, 2001, "Plan", "1"}});
  std::atomic<bool> done{false};
  std::thread loader([&] {
    for (int i = 0; i < 200; ++i)
      Load(catalogue, {{1001, 2001, i % 2 ? "Other" : "Plan", "1"}, {1002, 2002, "Second", ""}});
    done = true;
  });
  int looked = 0;
  while (!done || looked < 200) {
    const auto module = catalogue.GetModule(1001);
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(module->LibFile == "Plan.dll" || module->LibFile == "Other.dll") << module->LibFile;
    const auto byWindow = catalogue.GetModuleByWindow(2001);
    ASSERT_NE(byWindow, nullptr);
    EXPECT_EQ(byWindow->ModuleCode, 1001);
    ++looked;
  }
  loader.join();
  EXPECT_EQ(catalogue.GetModule(1002)->LibFile, "Second.dll");
}

TEST_F(ModuleCatalogueTest, LoadModuleLibLoadsOnlyVerifiedLibrariesWithTheEntry) {
  std::ofstream(update_ / "notelf.dll") << "not a library";
  fs::copy_file(update_ / "kwsample.dll.sig", update_ / "notelf.dll.sig");
  fs::copy_file(update_ / "kwsample.dll", update_ / "unsigned.dll");
  fs::copy_file(update_ / "kwsample.dll", update_ / "tampered.dll");
  fs::copy_file(update_ / "kwsample.dll.sig", update_ / "tampered.dll.sig");  // another file's signature
  TvxModuleCatalogue catalogue(folder_ / "inst", TModuleKeys::Parse("# build key\n" + KeyLine() + "\n"));
  struct Case {
    std::string name;
    bool loads;
    std::string box;
  };
  const std::string invalid = "打开窗体出错: 载入库文件[%]失败，错误代号:签名无效";
  const Case cases[] = {
      {"KwSample.dll", true, ""},  // the catalogue's spelling names the lower-case file
      {"plan.dll", true, ""},
      {"kwcompanion.dll", true, ""},  // its helper found beside it
      {"kwnoexport.dll", false, ""},
      {"missing.dll", false, "打开窗体出错: 库文件[missing.dll]不存在"},
      {"../inst/csUpdate/plan.dll", false, "打开窗体出错: 库文件[../inst/csUpdate/plan.dll]不存在"},
      {"notelf.dll", false, invalid},
      {"unsigned.dll", false, invalid},
      {"tampered.dll", false, invalid},
  };
  for (const Case& c : cases) {
    boxes_.clear();
    TNewClientForm entry = reinterpret_cast<TNewClientForm>(1);
    EXPECT_EQ(catalogue.LoadModuleLib(c.name, entry), c.loads) << c.name;
    EXPECT_EQ(entry != nullptr, c.loads) << c.name;
    std::string box = c.box;
    if (const size_t at = box.find('%'); at != std::string::npos)
      box.replace(at, 1, c.name);
    EXPECT_EQ(boxes_, box.empty() ? std::vector<std::string>{} : std::vector<std::string>{box}) << c.name;
  }
  EXPECT_EQ(fs::current_path(), update_);

  // Cached: no second wait; after a re-login the same entry again.
  TNewClientForm first = nullptr, again = nullptr, relogin = nullptr;
  ASSERT_TRUE(catalogue.LoadModuleLib("kwsample.dll", first));
  files_.waited.clear();
  ASSERT_TRUE(catalogue.LoadModuleLib("kwsample.dll", again));
  EXPECT_TRUE(files_.waited.empty());
  Load(catalogue, {{1200, 1200, "kwsample", "1"}});
  ASSERT_TRUE(catalogue.LoadModuleLib("kwsample.dll", relogin));
  EXPECT_EQ(files_.waited, std::vector<std::string>{"kwsample.dll"});
  EXPECT_EQ(first, again);
  EXPECT_EQ(first, relogin);
}

// A wait that does not end with the file loads nothing: cancelled quietly,
// a failed or unverified download told (even with an older copy on disk).
TEST_F(ModuleCatalogueTest, AWaitWithoutTheFileLoadsNothing) {
  TvxModuleCatalogue catalogue(folder_ / "inst", TModuleKeys::Parse(KeyLine() + "\n"));
  const std::pair<TFileWait, std::string> cases[] = {
      {TFileWait::Cancelled, ""},
      {TFileWait::Failed, "打开窗体出错: 库文件[plan.dll]不存在"},
      {TFileWait::Unverified, "打开窗体出错: 载入库文件[plan.dll]失败，错误代号:签名无效"},
  };
  for (const auto& [ending, box] : cases) {
    boxes_.clear();
    files_.ending = ending;
    TNewClientForm entry = reinterpret_cast<TNewClientForm>(1);
    EXPECT_FALSE(catalogue.LoadModuleLib("plan.dll", entry)) << box;
    EXPECT_EQ(entry, nullptr) << box;
    EXPECT_EQ(boxes_, box.empty() ? std::vector<std::string>{} : std::vector<std::string>{box});
  }
  files_.ending = TFileWait::Present;
  TNewClientForm entry = nullptr;
  EXPECT_TRUE(catalogue.LoadModuleLib("plan.dll", entry));
}

// A companion library changed after it was placed is caught right before
// the library that needs it is loaded: neither is mapped.
TEST_F(ModuleCatalogueTest, ACompanionChangedOnDiskIsRefusedAndNothingLoaded) {
  if (void* loaded = ::dlopen("kwhelper.dll", RTLD_LAZY | RTLD_NOLOAD)) {
    ::dlclose(loaded);
    GTEST_SKIP() << "the companion is mapped already by an earlier test: run in a process of its own";
  }
  std::ofstream(update_ / "kwhelper.dll", std::ios::app) << "changed";
  TvxModuleCatalogue catalogue(folder_ / "inst", TModuleKeys::Parse(KeyLine() + "\n"));
  TNewClientForm entry = nullptr;
  EXPECT_FALSE(catalogue.LoadModuleLib("kwcompanion.dll", entry));
  EXPECT_EQ(entry, nullptr);
  EXPECT_EQ(boxes_, std::vector<std::string>{"打开窗体出错: 载入库文件[kwcompanion.dll]失败，错误代号:签名无效"});
  EXPECT_EQ(::dlopen("kwhelper.dll", RTLD_LAZY | RTLD_NOLOAD), nullptr);
  EXPECT_EQ(::dlopen((update_ / "kwcompanion.dll").c_str(), RTLD_LAZY | RTLD_NOLOAD), nullptr);

  // Placed again as signed, it loads.
  fs::copy_file(kModules / "kwhelper.dll", update_ / "kwhelper.dll", fs::copy_options::overwrite_existing);
  boxes_.clear();
  EXPECT_TRUE(catalogue.LoadModuleLib("kwcompanion.dll", entry));
  EXPECT_NE(entry, nullptr);
  EXPECT_EQ(boxes_, std::vector<std::string>{});
}

TEST_F(ModuleCatalogueTest, NoKeysOrTheOptOut) {
  TvxModuleCatalogue unkeyed(folder_ / "inst", TModuleKeys::Parse(""));
  TNewClientForm entry = nullptr;
  EXPECT_FALSE(unkeyed.LoadModuleLib("plan.dll", entry));
  EXPECT_EQ(boxes_, std::vector<std::string>{"打开窗体出错: 载入库文件[plan.dll]失败，错误代号:签名无效"});

  fs::copy_file(update_ / "plan.dll", update_ / "unsigned.dll", fs::copy_options::overwrite_existing);
  TvxModuleCatalogue optedOut(folder_ / "inst", TModuleKeys::Parse("allow-unsigned\n"));
  EXPECT_TRUE(optedOut.LoadModuleLib("unsigned.dll", entry));
  // A file that is no library: the loader's own text follows the code label.
  std::ofstream(update_ / "notelf.dll") << "not a library";
  boxes_.clear();
  EXPECT_FALSE(optedOut.LoadModuleLib("notelf.dll", entry));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].rfind("打开窗体出错: 载入库文件[notelf.dll]失败，错误代号:", 0), 0u) << boxes_[0];
  EXPECT_GT(boxes_[0].size(), std::string("打开窗体出错: 载入库文件[notelf.dll]失败，错误代号:").size());
}

TEST(ModuleKeys, ParsesKeysCommentsAndTheOptOut) {
  const TModuleKeys keys = TModuleKeys::Parse(
      "# keys\n\n  " + std::string(64, 'a') + "  \r\n" + std::string(64, 'F') + "\nzz\n" + std::string(62, '0') +
      "\nallow-unsigned\n");
  EXPECT_EQ(keys.Keys().size(), 2u);
  EXPECT_EQ(keys.Keys()[1][0], 0xff);
  EXPECT_EQ(keys.Rejected(), 2);
  EXPECT_TRUE(keys.AllowUnsigned());
  EXPECT_FALSE(TModuleKeys::Parse("").AllowUnsigned());
  EXPECT_FALSE(TModuleKeys::Parse("").Verify("csUpdate\\a.dll", "bytes", std::string(64, '\0')));
}
