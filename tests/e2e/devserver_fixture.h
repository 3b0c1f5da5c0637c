// A dev server with a small known state, shared by the end-to-end tests of
// the server: two users, an account book, a catalogue with one right, the
// system parameters, the synchronous requests' answers, and a module folder.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "tests/e2e/devserver_client.h"
#include "tests/support/devserver_process.h"

namespace devtest {

// The inflated bytes of a compressed payload (int32 length + zlib), read with
// zlib directly; "<bad>" when it does not inflate to its length.
inline std::string Inflate(const std::string& payload) {
  if (payload.size() < 4) return "<bad>";
  uint32_t n;
  std::memcpy(&n, payload.data(), 4);
  std::string out(n, '\0');
  uLongf size = n;
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(payload.data() + 4),
                 payload.size() - 4) != Z_OK || size != n)
    return "<bad>";
  return out;
}

inline std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

class DevServerTest : public ::testing::Test {
 protected:
  static constexpr const char* kUser = "zhang";
  static constexpr const char* kPassword = "correct horse";

  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::filesystem::path(::testing::TempDir()) /
              ("kwds_" + std::string(info->name()).substr(0, 40) + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder_);
    modules_ = folder_ / "modules";
    std::filesystem::create_directories(modules_ / "Sub");
    sample_ = RandomBytes(5000, 7);  // random bytes do not compress: five 1000-byte blocks and a bit
    Write(modules_ / "kwsample.dll", sample_);
    Write(modules_ / "Sub" / "data.txt", "text file\r\n");
    Write(modules_ / "empty.dll", "");
    Write(modules_ / "priority.txt", "kwsample.dll\n");
    server_ = std::make_unique<DevServerProcess>(folder_ / "state");
    server_->AddUser(kUser, "1001", kPassword, {"--name", "张三", "--prjlevel", "3", "--qqid", "q1",
                                                "--qqpassword", "qqsecret", "--systemer"});
    server_->AddUser("li", "1002", "other");
    server_->AddAccBook("01", "演示帐套");
    server_->AddAccBook("02", "第二帐套");
    server_->RunSql(R"sql(
      insert into settings values('sysparams', 'company=演示;year=2024');
      insert into catalogue values(1240302, 1240302, 1, '审批', 'kwsample', '12', 'f', 'r');
      insert into catalogue values(1001, 2001, 0, '计划', 'Plan.bpl', '', '', '');
      insert into rights values('1001', 1240302, '1111');
      insert into sync_items values('300407', 'class list text'), ('300409', 'fields'),
                                   ('300411', 'my data'), ('300413', 'my data 2');
    )sql");
  }
  void TearDown() override {
    server_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  void StartServer() { StartServer(DevServerProcess::Options()); }
  void StartServer(DevServerProcess::Options options) {
    options.Modules = modules_;
    if (!options.BlockSize) options.BlockSize = 1000;
    server_->Start(options);
  }
  std::unique_ptr<PlainClient> Connect(int listener = 0) {
    return std::make_unique<PlainClient>(server_->Host(listener), server_->Port(listener));
  }
  static std::string LoginRequest(const std::string& op = "300303", const std::string& password = kPassword,
                                  const std::string& user = kUser, const std::string& accbook = "01") {
    return Request(op, {{"clientip", "127.0.0.1"}, {"clientname", "pc"}, {"mac", "7F-00-00-01-00-00"},
                        {"password", password}, {"logincode", user}, {"accbook", accbook}});
  }
  // A connection on which the user has logged in.
  std::unique_ptr<PlainClient> LoggedIn(const std::string& user = kUser, const std::string& password = kPassword) {
    auto client = Connect();
    client->Send(LoginRequest("300303", password, user));
    auto reply = client->Next();
    EXPECT_TRUE(reply && reply->Value("status") == "s") << (reply ? reply->Item("errormessage") : "no reply");
    return client;
  }
  static void Write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  std::filesystem::path folder_, modules_;
  std::string sample_;
  std::unique_ptr<DevServerProcess> server_;
};

}  // namespace devtest
