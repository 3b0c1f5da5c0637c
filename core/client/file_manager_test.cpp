#include "core/client/file_manager.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/runtime/compress.h"
#include "core/runtime/xml_stream.h"
#include "platform/base/file_date.h"
#include "platform/base/memory_stream.h"
#include "platform/base/test_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kAge = (44 << 25) | (6 << 21) | (15 << 16) | (10 << 11) | (30 << 5);  // 2024-06-15 10:30

struct Listed {
  std::string name;
  int32_t age;
  int priority;
  int64_t blocks;
};

sys::TMemoryStream& Fill(sys::TMemoryStream& stream, std::string_view bytes) {
  stream.Clear();
  stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  return stream;
}

class FileManagerTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(instance_);
    fs::create_directories(cache_);
  }
  TvxFileManager& Manager() {
    if (!manager_)
      manager_ = std::make_unique<TvxFileManager>(instance_, cache_, 0, [this](bool start) {
        (start ? starts_ : stops_)++;
      });
    return *manager_;
  }
  void List(const std::vector<Listed>& files, std::string separator = "\r\n") {
    std::string text;
    for (const Listed& f : files)
      text += f.name + separator + std::to_string(f.age) + separator + std::to_string(f.priority) + separator +
              std::to_string(f.blocks) + separator;
    sys::TMemoryStream stream;
    Manager().HandleFileList(true, &Fill(stream, MakeCompressedPayload(text)), compress_);
  }
  // The blocks of a file's content as the server cuts them.
  static std::vector<std::string> Blocks(std::string_view content, size_t count) {
    const std::string payload = MakeCompressedPayload(content);
    const size_t size = (payload.size() + count - 1) / count;
    std::vector<std::string> blocks;
    for (size_t i = 0; i < count; ++i)
      blocks.push_back(payload.substr(std::min(i * size, payload.size()), size));
    return blocks;
  }
  void Reply(const std::string& name, int32_t index, std::string_view bytes, bool ok = true) {
    sys::TMemoryStream stream;
    Manager().HandleBlock(name, index, compress_, Fill(stream, bytes), ok);
  }
  std::pair<std::string, int32_t> Next() {
    std::pair<std::string, int32_t> next{"", -1};
    if (!Manager().GetNextBlock(next.first, next.second))
      return {"", -1};
    return next;
  }
  void Disk(const fs::path& path, const std::string& content, int32_t age) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
    ASSERT_EQ(sys::FileSetDate(path, age), 0);
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  sys::testing_support::TestFolder folder_;
  fs::path instance_ = folder_ / "VessaBS/77", cache_ = folder_ / "VessaBS";
  TvxCompress compress_;
  std::unique_ptr<TvxFileManager> manager_;
  int starts_ = 0, stops_ = 0;
};

}  // namespace

TEST_F(FileManagerTest, TheListAndTheDiskGiveTheFetchOrderAndState) {
  struct Case {
    const char* what;
    std::vector<Listed> list;
    std::vector<std::string> needed, wanted;
    std::vector<std::string> order;
    uint8_t state;
  };
  const Case cases[] = {
      {"all current", {{"csUpdate\\Cur.dll", kAge, 0, 2}, {"csUpdate\\zero.dll", kAge, 0, 0}}, {}, {}, {}, 5},
      {"stale, missing and cached",
       {{"csUpdate\\Cur.dll", kAge + 2, 0, 1}, {"csUpdate\\new.dll", kAge, 0, 1}, {"csUpdate\\cached.dll", kAge, 0, 1}},
       {},
       {},
       {"csupdate\\cur.dll", "csupdate\\new.dll"},
       1},
      {"priority, then wanted, then needed",
       {{"csUpdate\\a.dll", kAge, 0, 1}, {"csUpdate\\b.dll", kAge, 0, 1}, {"csUpdate\\c.dll", kAge, 1, 1},
        {"csUpdate\\d.dll", kAge, 0, 1}},
       {"csupdate\\b.dll", "csupdate\\d.dll"},
       {"csUpdate\\D.dll"},
       {"csupdate\\c.dll", "csupdate\\d.dll", "csupdate\\b.dll", "csupdate\\a.dll"},
       1},
  };
  for (const Case& c : cases) {
    manager_.reset();
    fs::remove_all(folder_.path());
    SetUp();
    Disk(instance_ / "csUpdate/cur.dll", "current", kAge);
    Disk(cache_ / "csUpdate/cached.dll", "from an earlier instance", kAge);
    starts_ = 0;
    List(c.list);
    Manager().MarkNeeded(c.needed);
    for (const std::string& name : c.wanted)
      EXPECT_TRUE(Manager().IsPending(name)) << c.what;
    EXPECT_EQ(Manager().PendingOrder(), c.order) << c.what;
    EXPECT_EQ(Manager().ListState(), c.state) << c.what;
    EXPECT_EQ(starts_, c.state == 1 ? 1 : 0) << c.what;
    if (c.state == 5) {
      EXPECT_TRUE(Manager().WaitForFile("cur.dll")) << c.what;
    }
    EXPECT_TRUE(Manager().WaitForFile("zero.dll")) << c.what;  // 0 blocks: current even when missing
  }
}

TEST_F(FileManagerTest, AFileIsFetchedBlockByBlockAndWrittenWithTheServersTime) {
  const std::string content(200000, 'x');
  const auto blocks = Blocks(content + "end", 3);
  List({{"csUpdate\\Sub\\Plan.DLL", kAge, 0, 3}}, "\n");
  EXPECT_EQ(Next(), std::make_pair(std::string("csUpdate\\Sub\\Plan.DLL"), 0));
  EXPECT_EQ(Next(), std::make_pair(std::string("csUpdate\\Sub\\Plan.DLL"), 1));
  Reply("csUpdate\\Sub\\Plan.DLL", 1, blocks[1], false);  // refused: asked again at once
  EXPECT_EQ(Next(), std::make_pair(std::string("csUpdate\\Sub\\Plan.DLL"), 1));
  EXPECT_EQ(Next(), std::make_pair(std::string("csUpdate\\Sub\\Plan.DLL"), 2));
  EXPECT_EQ(Next().second, -1);  // every block is out
  Manager().ResetRequested();    // a file connection closed
  TXmlStream request;
  ASSERT_TRUE(Manager().NextBlockRequest(request));
  EXPECT_EQ(request.Operate, "500103");
  EXPECT_EQ(request.GetValue("filename"), "csUpdate\\Sub\\Plan.DLL");
  EXPECT_EQ(request.GetValue("blockindex"), "0");
  Next();
  Next();
  Reply("csupdate\\sub\\plan.dll", 2, blocks[2]);
  Reply("csUpdate\\Sub\\Plan.DLL", 0, blocks[0]);
  EXPECT_TRUE(Manager().IsPending("csUpdate\\Sub\\Plan.DLL"));
  Reply("csUpdate\\Sub\\Plan.DLL", 1, blocks[1]);

  EXPECT_FALSE(Manager().IsPending("csUpdate\\Sub\\Plan.DLL"));
  for (const fs::path& root : {instance_, cache_}) {
    EXPECT_EQ(Read(root / "csUpdate/sub/plan.dll"), content + "end") << root;
    EXPECT_EQ(sys::FileAge(root / "csUpdate/sub/plan.dll"), kAge) << root;
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "csUpdate/sub"), fs::directory_iterator()), 1) << root;
  }
  Reply("csUpdate\\Sub\\Plan.DLL", 1, "late and wrong");  // stores nothing
  EXPECT_EQ(Read(instance_ / "csUpdate/sub/plan.dll"), content + "end");
  EXPECT_EQ(Next().second, -1);
  EXPECT_EQ(Manager().ListState(), 5);
  EXPECT_EQ(stops_, 1);

  // A second list changes nothing.
  List({{"csUpdate\\other.dll", kAge, 0, 1}});
  EXPECT_EQ(Manager().ListState(), 5);
  EXPECT_FALSE(Manager().IsPending("csUpdate\\other.dll"));
}

TEST_F(FileManagerTest, RefusedBlocksAndBadFilesEndInFailureNotInATornFile) {
  List({{"csUpdate\\refused.dll", kAge, 0, 1}, {"csUpdate\\bad.dll", kAge, 0, 2}});
  for (int attempt = 0; attempt <= TvxFileManager::kBlockRetries; ++attempt) {
    ASSERT_EQ(Next(), std::make_pair(std::string("csUpdate\\refused.dll"), 0)) << attempt;
    Reply("csUpdate\\refused.dll", 0, "", false);
  }
  EXPECT_FALSE(Manager().IsPending("csUpdate\\refused.dll"));
  EXPECT_FALSE(Manager().WaitForFile("refused.dll"));

  // Blocks that do not inflate: fetched once more, then the file fails.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(Next().second, 0);
    ASSERT_EQ(Next().second, 1);
    Reply("csUpdate\\bad.dll", 0, "\xff\xff\xff\x7f");
    Reply("csUpdate\\bad.dll", 1, "not zlib");
  }
  EXPECT_FALSE(Manager().WaitForFile("bad.dll"));
  EXPECT_FALSE(fs::exists(instance_ / "csUpdate/bad.dll"));
  EXPECT_EQ(std::distance(fs::directory_iterator(instance_ / "csUpdate"), fs::directory_iterator()), 0);
  EXPECT_EQ(Next().second, -1);
  EXPECT_EQ(Manager().ListState(), 5);
}

TEST_F(FileManagerTest, UnsafeNamesAndLinksWriteNothingOutside) {
  const fs::path outside = folder_ / "outside";
  fs::create_directories(outside);
  fs::create_directories(cache_ / "csUpdate");
  fs::create_symlink(outside, cache_ / "csUpdate/linked");
  const std::vector<std::string> unsafe = {"..\\x.dll", "/x.dll", "C:\\x.dll", "csUpdate\\..\\x.dll",
                                           "csUpdate\\\\x.dll", std::string("csUpdate\\a\0b", 12), "other\\x.dll",
                                           "csUpdate", ""};
  std::vector<Listed> list;
  for (const std::string& name : unsafe)
    list.push_back({name, kAge, 1, 1});
  list.push_back({"csUpdate\\huge.dll", kAge, 1, TvxFileManager::kMaxBlocks + 1});
  list.push_back({"csUpdate\\linked\\x.dll", kAge, 0, 1});
  List(list);
  EXPECT_EQ(Manager().PendingOrder(), std::vector<std::string>{"csupdate\\linked\\x.dll"});

  ASSERT_EQ(Next().first, "csUpdate\\linked\\x.dll");
  Reply("csUpdate\\linked\\x.dll", 0, MakeCompressedPayload("module"));
  EXPECT_EQ(Read(instance_ / "csUpdate/linked/x.dll"), "module");  // the instance copy is written
  EXPECT_TRUE(fs::is_empty(outside));                               // the cache's link is not followed
}
