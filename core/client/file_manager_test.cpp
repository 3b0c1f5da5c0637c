/*
 * Tests drive TvxFileManager only through its public calls, with a Connections class that records
 * what the manager asks of its connections instead of connecting. List compresses a listing and
 * hands it to HandleFileList, Next takes the next block through GetNextBlock, and Reply hands a
 * block in and then waits for the writer threads, so the disk can be checked right after. Each
 * test then compares the fetch order, the list state, the files in the instance and cache folders,
 * and the starts, stops, restarts and wakes that were recorded.
 */
#include "core/client/file_manager.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <QTest>
#include <QTimer>
#include <fstream>

#include "core/runtime/compress.h"
#include "core/runtime/xml_stream.h"
#include "platform/base/file_date.h"
#include "platform/base/memory_stream.h"
#include "platform/base/test_folder.h"

namespace fs = std::filesystem;

namespace {

// The same packed time is written into the listing and onto the disk copies, and FileAge must
// return it exactly; a listed age of kAge + 2 no longer matches a disk copy dated kAge, so that
// file counts as stale.
constexpr int32_t kAge = (44 << 25) | (6 << 21) | (15 << 16) | (10 << 11) | (30 << 5);  // 2024-06-15 10:30

// One listing entry, written by List in this field order; a nonzero priority puts the file first,
// and 0 blocks makes the file current even when it is missing.
struct Listed {
  std::string name;
  int32_t age;
  int priority;
  int64_t blocks;
};

// Clears first so a single stream can be refilled for each HandleBlock call in a loop.
sys::TMemoryStream& Fill(sys::TMemoryStream& stream, std::string_view bytes) {
  stream.Clear();
  stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  return stream;
}

class FileManagerTest : public ::testing::Test {
 protected:
  // The looping tests call this again after removing the folder, so each case starts from empty
  // folders.
  void SetUp() override {
    fs::create_directories(instance_);
    fs::create_directories(cache_);
  }
  // Counts what the manager asks of its connections.
  struct Connections : TvxFileConnections {
    explicit Connections(FileManagerTest* test) : test(test) {}
    void StartAll() override { ++test->starts_; }
    void StopAll() override { ++test->stops_; }
    void Restart(TvxCommUnit* closed) override { test->restarts_.push_back(closed); }
    void WakeAfter(TvxCommUnit* idle, int64_t ms) override { test->wakes_.emplace_back(idle, ms); }
    FileManagerTest* test;
  };
  // The manager is made on first use only, so the keys count only then; a test that needs keys
  // resets manager_ and calls Manager(keys) before anything else. FirstRetryPause 0 makes a
  // refused block available again at once.
  TvxFileManager& Manager(TModuleKeys keys = {}) {
    if (!manager_) {
      manager_ = std::make_unique<TvxFileManager>(instance_, cache_, 0, std::move(keys));
      manager_->SetConnections(std::make_unique<Connections>(this));
      manager_->FirstRetryPause = 0;
    }
    return *manager_;
  }
  // Every field, the last one too, is followed by the separator; tests pass "\n" as well as
  // "\r\n". The text is compressed like the server's list before HandleFileList sees it.
  void List(const std::vector<Listed>& files, std::string separator = "\r\n") {
    std::string text;
    for (const Listed& f : files)
      text += f.name + separator + std::to_string(f.age) + separator + std::to_string(f.priority) +
              separator + std::to_string(f.blocks) + separator;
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
  // WaitForWriters lets each block reach the disk before the test looks; a null connection is what
  // the tests without connections use.
  void Reply(const std::string& name, int32_t index, std::string_view bytes, bool ok = true,
             TvxCommUnit* connection = nullptr) {
    sys::TMemoryStream stream;
    Manager().HandleBlock(name, index, compress_, Fill(stream, bytes), ok, connection);
    Manager().WaitForWriters();
  }
  // When nothing is due, -1 comes back as the index, which the tests compare with .second.
  std::pair<std::string, int32_t> Next(TvxCommUnit* connection = nullptr) {
    std::pair<std::string, int32_t> next{"", -1};
    if (!Manager().GetNextBlock(next.first, next.second, connection)) return {"", -1};
    return next;
  }
  // The date must be set for the disk copy to count as current against kAge; a failed ASSERT here
  // returns only from this helper.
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
  // The instance folder lies inside the cache root, so the two csUpdate folders sit one level
  // apart.
  fs::path instance_ = folder_ / "VessaBS/77", cache_ = folder_ / "VessaBS";
  TvxCompress compress_;
  std::unique_ptr<TvxFileManager> manager_;
  int starts_ = 0, stops_ = 0;
  std::vector<TvxCommUnit*> restarts_;
  std::vector<std::pair<TvxCommUnit*, int64_t>> wakes_;
};

}  // namespace

// Every case starts with cur.dll dated kAge in the instance folder and cached.dll only in the
// cache, which the constructor copies over. In the second case Cur.dll is listed as kAge + 2 and
// new.dll is missing, so both are fetched while cached.dll is current. In the third, c.dll has
// priority, D.dll is waited for through IsPending under another case, b.dll is only needed and
// a.dll is neither, giving c, d, b, a.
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
       {{"csUpdate\\Cur.dll", kAge + 2, 0, 1},
        {"csUpdate\\new.dll", kAge, 0, 1},
        {"csUpdate\\cached.dll", kAge, 0, 1}},
       {},
       {},
       {"csupdate\\cur.dll", "csupdate\\new.dll"},
       1},
      {"priority, then wanted, then needed",
       {{"csUpdate\\a.dll", kAge, 0, 1},
        {"csUpdate\\b.dll", kAge, 0, 1},
        {"csUpdate\\c.dll", kAge, 1, 1},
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
    for (const std::string& name : c.wanted) EXPECT_TRUE(Manager().IsPending(name)) << c.what;
    EXPECT_EQ(Manager().PendingOrder(), c.order) << c.what;
    EXPECT_EQ(Manager().ListState(), c.state) << c.what;
    // Connections are started only when the list has work to fetch, state 1.
    EXPECT_EQ(starts_, c.state == 1 ? 1 : 0) << c.what;
    if (c.state == 5) {
      // The wait takes the bare name, without the csUpdate folder.
      EXPECT_EQ(Manager().WaitForFile("cur.dll"), TFileWait::Present) << c.what;
    }
    EXPECT_EQ(Manager().WaitForFile("zero.dll"), TFileWait::Present)
        << c.what;  // 0 blocks: current even when missing
  }
}

// 200003 bytes in three blocks, with a mixed-case name and "\n" separators. A refused block comes
// back at once since the pause is 0; ResetRequested with null gives back every outstanding block,
// so the 500103 request that follows is again for block 0.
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
  ASSERT_TRUE(Manager().NextBlockRequest(request, nullptr));
  EXPECT_EQ(request.Operate, "500103");
  EXPECT_EQ(request.GetValue("filename"), "csUpdate\\Sub\\Plan.DLL");
  EXPECT_EQ(request.GetValue("blockindex"), "0");
  Next();
  Next();
  // The reply's name is matched in lower case, as the key is.
  Reply("csupdate\\sub\\plan.dll", 2, blocks[2]);
  Reply("csUpdate\\Sub\\Plan.DLL", 0, blocks[0]);
  // Blocks 2 and 0 are on hand, but the file stays pending until block 1 fills the gap.
  EXPECT_TRUE(Manager().IsPending("csUpdate\\Sub\\Plan.DLL"));
  Reply("csUpdate\\Sub\\Plan.DLL", 1, blocks[1]);

  EXPECT_FALSE(Manager().IsPending("csUpdate\\Sub\\Plan.DLL"));
  for (const fs::path& root : {instance_, cache_}) {
    EXPECT_EQ(Read(root / "csUpdate/sub/plan.dll"), content + "end") << root;
    EXPECT_EQ(sys::FileAge(root / "csUpdate/sub/plan.dll"), kAge) << root;
    // One entry in each sub folder: the temporary file does not stay beside the placed one.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "csUpdate/sub"), fs::directory_iterator()), 1)
        << root;
  }
  // Block 1 of a finished file comes again with other bytes; the placed file keeps its content.
  Reply("csUpdate\\Sub\\Plan.DLL", 1, "late and wrong");  // stores nothing
  EXPECT_EQ(Read(instance_ / "csUpdate/sub/plan.dll"), content + "end");
  EXPECT_EQ(Next().second, -1);
  EXPECT_EQ(Manager().ListState(), 5);
  // Every file is settled, so the connections were stopped once.
  EXPECT_EQ(stops_, 1);

  // A second list changes nothing.
  List({{"csUpdate\\other.dll", kAge, 0, 1}});
  EXPECT_EQ(Manager().ListState(), 5);
  EXPECT_FALSE(Manager().IsPending("csUpdate\\other.dll"));
}

// A wait ends with how the file settled: Esc (the manager's Cancel) and a
// file that fails while waited for are told apart.
TEST_F(FileManagerTest, AWaitEndsCancelledOrWithTheFilesFailure) {
  List({{"csUpdate\\slow.dll", kAge, 0, 1}});
  // The timer fires while WaitForFile pumps messages and sets Cancel, which ends the wait.
  QTimer::singleShot(50, [this] { Manager().Cancel = true; });
  EXPECT_EQ(Manager().WaitForFile("slow.dll"), TFileWait::Cancelled);
  EXPECT_TRUE(Manager().IsPending("csUpdate\\slow.dll")) << "a cancelled wait leaves the file to come";

  QTimer::singleShot(50, [this] {
    // kBlockRetries + 1 refusals, one more than a block may be refused, so the waited file fails.
    for (int attempt = 0; attempt <= TvxFileManager::kBlockRetries; ++attempt) {
      Next();
      Reply("csUpdate\\slow.dll", 0, "", false);
    }
  });
  EXPECT_EQ(Manager().WaitForFile("slow.dll"), TFileWait::Failed);
}

TEST_F(FileManagerTest, RefusedBlocksAndBadFilesEndInFailureNotInATornFile) {
  List({{"csUpdate\\refused.dll", kAge, 0, 1}, {"csUpdate\\bad.dll", kAge, 0, 2}});
  // With no pause the same block is offered again after each refusal, until the sixth one fails
  // the file.
  for (int attempt = 0; attempt <= TvxFileManager::kBlockRetries; ++attempt) {
    ASSERT_EQ(Next(), std::make_pair(std::string("csUpdate\\refused.dll"), 0)) << attempt;
    Reply("csUpdate\\refused.dll", 0, "", false);
  }
  EXPECT_FALSE(Manager().IsPending("csUpdate\\refused.dll"));
  EXPECT_EQ(Manager().WaitForFile("refused.dll"), TFileWait::Failed);

  // Blocks that do not inflate: fetched once more, then the file fails.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(Next().second, 0);
    ASSERT_EQ(Next().second, 1);
    Reply("csUpdate\\bad.dll", 1, "not zlib");
    Reply("csUpdate\\bad.dll", 0, "\xff\xff\xff\x7f");
  }
  EXPECT_EQ(Manager().WaitForFile("bad.dll"), TFileWait::Failed);
  EXPECT_FALSE(fs::exists(instance_ / "csUpdate/bad.dll"));
  // The folder is empty: no temporary file of bad.dll is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(instance_ / "csUpdate"), fs::directory_iterator()), 0);
  EXPECT_EQ(Next().second, -1);
  // Failed files count as settled, so the list ends current.
  EXPECT_EQ(Manager().ListState(), 5);
}

TEST_F(FileManagerTest, UnsafeNamesAndLinksWriteNothingOutside) {
  const fs::path outside = folder_ / "outside";
  fs::create_directories(outside);
  fs::create_directories(cache_ / "csUpdate");
  fs::create_symlink(outside, cache_ / "csUpdate/linked");
  // Each name leaves csUpdate, is absolute, has an empty or dot part, holds a NUL (built with an
  // explicit length of 12 so it is kept) or is no file below csUpdate.
  const std::vector<std::string> unsafe = {"..\\x.dll",
                                           "/x.dll",
                                           "C:\\x.dll",
                                           "csUpdate\\..\\x.dll",
                                           "csUpdate\\\\x.dll",
                                           std::string("csUpdate\\a\0b", 12),
                                           "other\\x.dll",
                                           "csUpdate",
                                           ""};
  std::vector<Listed> list;
  // Each unsafe entry has priority, so any that were kept would head the order.
  for (const std::string& name : unsafe) list.push_back({name, kAge, 1, 1});
  // One block over kMaxBlocks, so this entry is refused although its name is fine.
  list.push_back({"csUpdate\\huge.dll", kAge, 1, TvxFileManager::kMaxBlocks + 1});
  list.push_back({"csUpdate\\linked\\x.dll", kAge, 0, 1});
  List(list);
  EXPECT_EQ(Manager().PendingOrder(), std::vector<std::string>{"csupdate\\linked\\x.dll"});

  ASSERT_EQ(Next().first, "csUpdate\\linked\\x.dll");
  Reply("csUpdate\\linked\\x.dll", 0, MakeCompressedPayload("module"));
  // The cache path runs through the link to outside, so only the instance copy may be written
  // there.
  EXPECT_EQ(Read(instance_ / "csUpdate/linked/x.dll"), "module");  // the instance copy is written
  EXPECT_TRUE(fs::is_empty(outside));                              // the cache's link is not followed
}

namespace {

// Distinct non-null values the manager only uses to tell connections apart; the header says it
// never touches the unit.
TvxCommUnit* ConnectionNo(uintptr_t n) { return reinterpret_cast<TvxCommUnit*>(n * 64); }

}  // namespace

// Each connection gives back only what it asked for, and only it connects
// again; an idle connection is woken when a block is free again.
TEST_F(FileManagerTest, AClosedConnectionTakesBackOnlyItsOwnRequest) {
  TvxCommUnit* const a = ConnectionNo(1);
  TvxCommUnit* const b = ConnectionNo(2);
  TvxCommUnit* const c = ConnectionNo(3);
  const auto blocks = Blocks(std::string(100000, 'q'), 3);
  List({{"csUpdate\\three.dll", kAge, 0, 3}});
  EXPECT_EQ(Next(a).second, 0);
  EXPECT_EQ(Next(b).second, 1);
  EXPECT_EQ(Next(c).second, 2);
  // a, b and c each hold one block, so c finds nothing more and becomes idle.
  EXPECT_EQ(Next(c).second, -1);  // c is idle now
  wakes_.clear();
  Manager().ConnectionClosed(a);
  EXPECT_EQ(restarts_, std::vector<TvxCommUnit*>{a});
  // Only a connects again; c is woken at once, since a's block 0 is waiting again.
  EXPECT_EQ(wakes_, (std::vector<std::pair<TvxCommUnit*, int64_t>>{{c, 0}}));
  TXmlStream request;
  ASSERT_TRUE(Manager().ResumeRequest(request, c));
  EXPECT_EQ(request.GetValue("blockindex"), "0");
  EXPECT_FALSE(Manager().ResumeRequest(request, b)) << "b is not idle: it waits for its reply";
  // b's block stays asked for: its reply completes the file.
  Reply("csUpdate\\three.dll", 2, blocks[2], true, c);
  Reply("csUpdate\\three.dll", 0, blocks[0], true, c);
  Reply("csUpdate\\three.dll", 1, blocks[1], true, b);
  EXPECT_EQ(Read(instance_ / "csUpdate/three.dll"), std::string(100000, 'q'));
  Manager().ConnectionClosed(b);
  // b closes after every file is current, so no second restart is asked for.
  EXPECT_EQ(restarts_.size(), 1u) << "every file is current: nothing connects again";
}

// A refused block is asked again only after a pause that doubles; meanwhile
// the connection asks for other blocks or waits idle until the pause is over.
TEST_F(FileManagerTest, ARefusedBlockIsAskedAgainAfterAGrowingPause) {
  TvxCommUnit* const a = ConnectionNo(1);
  Manager().FirstRetryPause = 40;
  // one.dll has priority, so it is asked first and two.dll only after the refusal.
  List({{"csUpdate\\one.dll", kAge, 1, 1}, {"csUpdate\\two.dll", kAge, 0, 1}});
  ASSERT_EQ(Next(a).first, "csUpdate\\one.dll");
  Reply("csUpdate\\one.dll", 0, "", false, a);
  EXPECT_EQ(Next(a).first, "csUpdate\\two.dll") << "the other file goes on";
  for (int refusal = 1; refusal <= 2; ++refusal) {
    wakes_.clear();
    EXPECT_EQ(Next(a).second, -1) << refusal;
    ASSERT_EQ(wakes_.size(), 1u) << refusal;
    EXPECT_EQ(wakes_[0].first, a);
    // The first pause lies in 0 to 41 ms, the doubled second one in 40 to 81 ms; the extra ms
    // allows for rounding.
    EXPECT_GT(wakes_[0].second, refusal == 1 ? 0 : 40) << refusal;
    EXPECT_LE(wakes_[0].second, (40 << (refusal - 1)) + 1) << refusal;
    TXmlStream request;
    // qWaitFor pumps messages for up to 5 s until the pause is over and ResumeRequest yields the
    // refused block.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Manager().ResumeRequest(request, a); }, 5000)) << refusal;
    EXPECT_EQ(request.GetValue("filename"), "csUpdate\\one.dll");
    Reply("csUpdate\\one.dll", 0, "", false, a);
  }
}

// No connection asks for a block more than the window ahead of the first one
// not yet written, so blocks that come early never pile up.
TEST_F(FileManagerTest, BlocksAreAskedForWithinTheWindow) {
  // With a window of 2, only blocks 0 and 1 may be asked while block 0 is not yet written.
  Manager().BlockWindow = 2;
  const auto blocks = Blocks(std::string(300000, 'w'), 5);
  List({{"csUpdate\\five.dll", kAge, 0, 5}});
  EXPECT_EQ(Next().second, 0);
  EXPECT_EQ(Next().second, 1);
  EXPECT_EQ(Next().second, -1);
  Reply("csUpdate\\five.dll", 1, blocks[1]);
  EXPECT_EQ(Next().second, -1) << "block 1 waits in memory for block 0";
  Reply("csUpdate\\five.dll", 0, blocks[0]);
  // Blocks 0 and 1 are written, so the window moves on to blocks 2 and 3.
  EXPECT_EQ(Next().second, 2);
  EXPECT_EQ(Next().second, 3);
  Reply("csUpdate\\five.dll", 2, blocks[2]);
  Reply("csUpdate\\five.dll", 3, blocks[3]);
  EXPECT_EQ(Next().second, 4);
  Reply("csUpdate\\five.dll", 4, blocks[4]);
  EXPECT_EQ(Read(instance_ / "csUpdate/five.dll"), std::string(300000, 'w'));
}

namespace {

// Makes an Ed25519 key pair with libsodium. Sign signs a message of the fixed first line, the name
// and a newline, then the bytes, so a signature made for another name does not verify; Keys gives
// the public key as one line of lower-case hex for TModuleKeys::Parse.
struct Signer {
  Signer() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
  }
  std::string Sign(const std::string& name, const std::string& bytes) const {
    const std::string message = "VessaBS module file signature 1\n" + name + "\n" + bytes;
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         sk);
    return std::string(reinterpret_cast<char*>(sig), sizeof sig);
  }
  TModuleKeys Keys() const {
    std::string line;
    for (unsigned char c : pk) {
      char digits[3];
      std::snprintf(digits, sizeof digits, "%02x", c);
      line += digits;
    }
    return TModuleKeys::Parse(line);
  }
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
};

}  // namespace

// An ELF file is placed only when its signature verifies, also when the
// signature comes after it; a bad or missing one is fetched once more, then
// the file fails and nothing is placed. Other files need none.
TEST_F(FileManagerTest, ElfFilesArePlacedOnlyWithAValidSignature) {
  const Signer signer;
  // Built from two literals with an explicit length because "\x7fELF" in one literal would read
  // the E as part of the hex escape.
  const std::string elf = std::string(
                              "\x7f"
                              "ELF",
                              4) +
                          std::string(70000, 'e');
  // Signed under the lower-case key, the name the manager checks against.
  const std::string good = signer.Sign("csupdate\\lib.dll", elf);
  const std::string other = signer.Sign("csupdate\\other.dll", elf);
  struct Case {
    const char* what;
    std::string content, signature;  // no signature: none listed
    bool signatureFirst;
    TFileWait wait;
    std::string keys = "";
  };
  const Case cases[] = {
      {"signature before the file", elf, good, true, TFileWait::Present},
      {"signature after the file", elf, good, false, TFileWait::Present},
      {"signature of another name", elf, other, false, TFileWait::Unverified},
      {"no signature listed", elf, "", false, TFileWait::Unverified},
      {"not an ELF file", "plain text", "", false, TFileWait::Present},
      {"opt-out", elf, "", false, TFileWait::Present, "allow-unsigned"},
  };
  for (const Case& c : cases) {
    manager_.reset();
    fs::remove_all(folder_.path());
    SetUp();
    // A case with no keys text uses the signer's key; "allow-unsigned" is passed as it stands.
    Manager(c.keys.empty() ? signer.Keys() : TModuleKeys::Parse(c.keys));
    std::vector<Listed> list{{"csUpdate\\lib.dll", kAge, 0, 1}};
    if (!c.signature.empty()) list.push_back({"csUpdate\\lib.dll.sig", kAge, 0, 1});
    List(list);
    // At most two rounds: a file that does not verify is fetched once more, and then fails.
    for (int round = 0; round < 2 && Manager().IsPending("csUpdate\\lib.dll"); ++round) {
      std::string name;
      int32_t index = 0;
      std::vector<std::string> asked;
      while (Manager().GetNextBlock(name, index)) asked.push_back(name);
      // All blocks are asked first; reversing puts the .sig reply ahead of the file's.
      if (c.signatureFirst) std::reverse(asked.begin(), asked.end());
      for (const std::string& file : asked)
        Reply(file, 0, MakeCompressedPayload(file.ends_with(".sig") ? c.signature : c.content));
    }
    EXPECT_FALSE(Manager().IsPending("csUpdate\\lib.dll")) << c.what;
    const bool placed = c.wait == TFileWait::Present;
    EXPECT_EQ(Manager().WaitForFile("lib.dll"), c.wait) << c.what;
    EXPECT_EQ(fs::exists(instance_ / "csUpdate/lib.dll"), placed) << c.what;
    EXPECT_EQ(fs::exists(cache_ / "csUpdate/lib.dll"), placed) << c.what;
    if (placed) {
      EXPECT_EQ(Read(instance_ / "csUpdate/lib.dll"), c.content) << c.what;
    }
    // No ".part" file is left in any case, placed or not.
    for (const auto& entry : fs::directory_iterator(instance_ / "csUpdate"))
      EXPECT_FALSE(entry.path().filename().string().ends_with(".part")) << c.what << ": " << entry.path();
  }
}

// Blocks held in memory and asked for stay within the look-ahead's bytes
// once the block size is known; the block next in turn is still asked for,
// so the file moves on.
TEST_F(FileManagerTest, TheLookAheadStaysWithinItsBytes) {
  std::string content;
  // Varied digits rather than one repeated byte, so the compressed blocks are large enough to
  // count against the look-ahead.
  for (int i = 0; content.size() < 400000; ++i) content += std::to_string(i * 7919 % 100003) + ",";
  const auto blocks = Blocks(content, 8);
  const int64_t size = static_cast<int64_t>(blocks[0].size());
  Manager().LookAheadBytes = 3 * size;
  List({{"csUpdate\\eight.dll", kAge, 0, 8}});
  // No block has come yet, so its size is unknown and the byte limit does not hold back these
  // requests.
  for (int32_t i = 0; i < 5; ++i) ASSERT_EQ(Next().second, i) << "no block size is known yet";
  Reply("csUpdate\\eight.dll", 2, blocks[2]);
  // Block 2 held and blocks 0, 1, 3 and 4 asked for make five blocks, over the limit of three.
  EXPECT_EQ(Next().second, -1) << "one held and four asked for: over three blocks";
  Reply("csUpdate\\eight.dll", 3, blocks[3]);
  Reply("csUpdate\\eight.dll", 4, blocks[4]);
  Reply("csUpdate\\eight.dll", 1, blocks[1]);
  // Blocks 1 to 4 are held and block 0 is asked for, the block next in turn.
  EXPECT_EQ(Next().second, -1) << "four held, block 0 asked for";
  Reply("csUpdate\\eight.dll", 0, blocks[0]);  // 0 to 4 written
  // Blocks 0 to 4 are written and nothing is held, so 5, 6 and 7 fit within three blocks.
  EXPECT_EQ(Next().second, 5);
  EXPECT_EQ(Next().second, 6);
  EXPECT_EQ(Next().second, 7);
  EXPECT_EQ(Next().second, -1);
  Reply("csUpdate\\eight.dll", 7, blocks[7]);
  Reply("csUpdate\\eight.dll", 6, blocks[6]);
  // Block 5 is next in turn, so it is asked for although blocks 6 and 7 are held.
  Manager().ResetRequested();  // block 5's connection closed: asked again though two are held
  EXPECT_EQ(Next().second, 5);
  Reply("csUpdate\\eight.dll", 5, blocks[5]);
  EXPECT_EQ(Read(instance_ / "csUpdate/eight.dll"), content);
}

// A file that fails (a block refused too often) while its first block is
// being written: the writer drops its output, nothing torn is left.
TEST_F(FileManagerTest, AFileThatFailsWhileBeingWrittenLeavesNothing) {
  // 32 MiB of zeros cut in half, so block 0 takes a while to inflate and the writer is still busy
  // when block 1 fails.
  const std::string payload = MakeCompressedPayload(std::string(size_t{32} << 20, '\0'));
  const size_t half = payload.size() / 2;
  List({{"csUpdate\\big.dat", kAge, 0, 2}});
  ASSERT_EQ(Next().second, 0);
  ASSERT_EQ(Next().second, 1);
  sys::TMemoryStream stream;
  Manager().HandleBlock("csUpdate\\big.dat", 0, compress_,
                        Fill(stream, std::string_view(payload).substr(0, half)), true, nullptr);
  auto writing = [&] {
    for (const auto& entry : fs::directory_iterator(instance_ / "csUpdate"))
      if (entry.path().extension() == ".part") return true;
    return false;
  };
  // A ".part" file shows that a writer has started on block 0.
  ASSERT_TRUE(QTest::qWaitFor(writing, 10000));
  // kBlockRetries + 1 refusals of block 1 fail the file while block 0 is written.
  for (int attempt = 0; attempt <= TvxFileManager::kBlockRetries; ++attempt) {
    Manager().HandleBlock("csUpdate\\big.dat", 1, compress_, Fill(stream, ""), false, nullptr);
    Next();
  }
  Manager().WaitForWriters();
  EXPECT_EQ(Manager().WaitForFile("big.dat"), TFileWait::Failed);
  EXPECT_TRUE(fs::is_empty(instance_ / "csUpdate"));
  EXPECT_EQ(Manager().ListState(), 5);
}

// A file of many stretches is flushed to the disk behind its writer through
// descriptors of the manager's own: none stays open once the writers are
// done, nor when the manager goes while a file is being written.
TEST_F(FileManagerTest, FlushingBehindTheWriterLeavesNoDescriptorOpen) {
  // Counts the process's open descriptors through /proc/self/fd.
  auto openDescriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  std::string content;
  for (int64_t i = 0; content.size() < (size_t{12} << 20); ++i) content += std::to_string(i * 7919) + ",";
  const auto blocks = Blocks(content, 4);
  const auto before = openDescriptors();
  List({{"csUpdate\\big.dat", kAge, 0, 4}, {"csUpdate\\second.dat", kAge, 0, 4}});
  // Eight requests: all four blocks of each file.
  for (int i = 0; i < 8; ++i) Next();
  for (int i = 0; i < 4; ++i) Reply("csUpdate\\big.dat", i, blocks[i]);
  EXPECT_EQ(Read(instance_ / "csUpdate/big.dat"), content);
  // After big.dat is written and flushed, the count is back to what it was before.
  EXPECT_EQ(openDescriptors(), before);

  sys::TMemoryStream stream;
  // Three of second.dat's four blocks go in without waiting, so the manager is destroyed while a
  // writer may still be at it.
  for (int i = 0; i < 3; ++i)
    Manager().HandleBlock("csUpdate\\second.dat", i, compress_, Fill(stream, blocks[i]), true, nullptr);
  manager_.reset();
  EXPECT_EQ(openDescriptors(), before);
  // Only big.dat remains: second.dat's temporary file is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(instance_ / "csUpdate"), fs::directory_iterator()), 1);
}
