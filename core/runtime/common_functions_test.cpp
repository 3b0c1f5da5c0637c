/*
 * Tests the core's common functions and module-side helpers against the running system: GUID text,
 * temporary files in a redirected user root, environment variables, error texts, exceptions, the
 * host name and addresses. The ModuleSide fixture clears the variables those helpers read, both
 * before and after each test. That way the results do not depend on test order or on the
 * environment the process inherited. Where the machine decides the answer, the network checks look
 * only at the form of what comes back.
 */
#include "core/runtime/common_functions.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>

#include "core/runtime/guid_text.h"
#include "core/runtime/module_side.h"
#include "core/runtime/vx_exception.h"
#include "platform/base/environment.h"
#include "platform/base/exception.h"
#include "platform/base/paths.h"
#include "platform/win/window.h"

namespace {

// Text of the layout: 'x' a hex digit of the given case, other characters as they stand.
bool Matches(const std::string& text, const std::string& layout, bool upper) {
  if (text.size() != layout.size())
    return false;
  const std::string digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An 'x' position accepts any digit of the chosen case, so with upper set 'a' fails where 'A'
    // passes. Every other position, dashes included, must match the layout exactly.
    if (layout[i] == 'x' ? digits.find(text[i]) == std::string::npos : text[i] != layout[i])
      return false;
  }
  return true;
}

TEST(GuidText, IsARandomVersion4UuidInLowerCase) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string guid = NewGuidText();
    ASSERT_EQ(guid.size(), 36u);
    EXPECT_TRUE(Matches(guid, "xxxxxxxx-xxxx-4xxx-xxxx-xxxxxxxxxxxx", false)) << guid;
    // Index 19 starts the fourth group, which must begin with 8, 9, a or b.
    EXPECT_NE(std::string("89ab").find(guid[19]), std::string::npos) << guid;
    seen.insert(guid);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(TempFile, IsANewEmptyPrivateFileNamedByThePrefix) {
  // A fresh folder named by a GUID. ScopedUserRoot makes it the per-user root for the block below,
  // so the temporary files land there. The folder is removed once the block has ended.
  const std::filesystem::path root = std::filesystem::temp_directory_path() / ("kw_messages_" + NewGuidText());
  {
    sys::ScopedUserRoot scoped(root);
    const std::string first = MakeTempFileName("QDS");
    const std::string second = MakeTempFileName("QDS");
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);
    const std::filesystem::path path(first);
    EXPECT_EQ(path.parent_path(), root);
    // rfind from position 0 looks only at the start, so this checks that the name begins with the
    // prefix.
    EXPECT_EQ(path.filename().string().rfind("QDS", 0), 0u);
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    struct stat info {};
    ASSERT_EQ(stat(first.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  std::filesystem::remove_all(root);
}

TEST(Environment, GetEnvTextGivesTheWholeValue) {
  std::string value = "old";
  // An unset variable gives 0 and also empties a value that held "old".
  EXPECT_EQ(GetEnvText("KW_MESSAGES_UNSET_VARIABLE", value), 0);
  EXPECT_EQ(value, "");
  const std::string long_value(5000, 'x');
  ASSERT_TRUE(SetEnvText("KW_MESSAGES_LONG", long_value));
  EXPECT_EQ(GetEnvText("KW_MESSAGES_LONG", value), 5000);
  EXPECT_EQ(value, long_value);
  sys::DeleteEnvText("KW_MESSAGES_LONG");
}

TEST(SysErrorText, CoversErrnoAndTheEngineCodes) {
  for (int code : {258, 997, 10038, 10053, 10054, 10058})
    EXPECT_FALSE(GetSysErrorText(code).empty()) << code;
  EXPECT_EQ(GetSysErrorText(ECONNREFUSED), std::strerror(ECONNREFUSED));
  EXPECT_NE(GetSysErrorText(10053), GetSysErrorText(10054));
}

TEST(VxException, CarriesCodeLocationAndText) {
  // Built from a code, the message is that code's system text. Built from a text, the code is 0
  // and what() gives the same text.
  const TvxException from_code("TvxSocket::Connect()", 10054);
  EXPECT_EQ(from_code.ErrorCode(), 10054);
  EXPECT_EQ(from_code.Location(), "TvxSocket::Connect()");
  EXPECT_EQ(from_code.message(), GetSysErrorText(10054));
  const TvxException from_text("TvxLockMgr::Get()", "Key too large");
  EXPECT_EQ(from_text.ErrorCode(), 0);
  EXPECT_EQ(from_text.message(), "Key too large");
  EXPECT_STREQ(from_text.what(), "Key too large");
}

TEST(Network, ComputerNameIsTheFirstLabelOfTheHostName) {
  const std::string name = GetComputerNameText();
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(name.find('.'), std::string::npos);
}

bool IsDottedIPv4(const std::string& text) {
  in_addr address{};
  return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

TEST(Network, LocalIpOfANameOrOfThisComputer) {
  // A dotted literal resolves to itself. Names under .invalid never resolve, so the look-up fails
  // and gives "".
  EXPECT_EQ(GetLocalIP("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(GetLocalIP("host.invalid"), "");
  const std::string own = GetLocalIP("");
  // The computer's own address can be empty on a machine without a usable interface, so only its
  // form is checked.
  if (!own.empty()) {
    EXPECT_TRUE(IsDottedIPv4(own)) << own;
  }
}

TEST(Network, MacAddressOfLocalInterfacesOnly) {
  EXPECT_EQ(GetMacAddress("127.0.0.1"), "");
  EXPECT_EQ(GetMacAddress("192.0.2.1"), ""); // documentation range: owned by no interface here
  EXPECT_EQ(GetMacAddress("not an address"), "");

  // Every non-loopback IPv4 interface with a hardware address gives it in the system's form.
  ifaddrs* list = nullptr;
  ASSERT_EQ(getifaddrs(&list), 0);
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // Only non-loopback IPv4 entries that carry an address are tried, since GetMacAddress answers
    // "" for the others.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_LOOPBACK))
      continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
    const std::string mac = GetMacAddress(text);
    // An interface without a hardware address gives "", so only a non-empty answer is checked for
    // six upper-case pairs.
    if (!mac.empty()) {
      EXPECT_TRUE(Matches(mac, "xx-xx-xx-xx-xx-xx", true)) << text << " " << mac;
    }
  }
  freeifaddrs(list);
}

class ModuleSide : public ::testing::Test {
protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    for (const char* name : {"ClientCommHandle", "MOVO_ERROR_CODE", "MOVO_ERROR_MSG"})
      sys::DeleteEnvText(name);
  }
};

TEST_F(ModuleSide, UnsetCommHandleReportsTheModuleError) {
  EXPECT_EQ(GetClientCommHandle(), 0u);
  std::string text;
  EXPECT_EQ(GetModuleError(text), 0);
  EXPECT_EQ(text, "系统尚未初始化");
  EXPECT_EQ(GetLogInfoText(), "");
}

TEST_F(ModuleSide, CommHandleIsReadInDecimal) {
  sys::SetEnvText("ClientCommHandle", "4294967297");
  // 4294967297 is 2^32 + 1, so the handle must be read as a 64-bit value. Text with hex letters
  // raises EConvertError instead of being read as hexadecimal.
  EXPECT_EQ(GetClientCommHandle(), 4294967297u);
  sys::SetEnvText("ClientCommHandle", "12ab");
  EXPECT_THROW(GetClientCommHandle(), sys::EConvertError);
}

TEST_F(ModuleSide, ModuleErrorPair) {
  std::string text = "untouched";
  EXPECT_EQ(GetModuleError(text), 0);
  EXPECT_EQ(text, "untouched");
  sys::SetEnvText("MOVO_ERROR_CODE", "12");
  EXPECT_EQ(GetModuleError(text), 12);
  EXPECT_EQ(text, "");
  SetModuleError(-3, std::string(3000, 'e'));
  EXPECT_EQ(GetModuleError(text), -3);
  EXPECT_EQ(text, std::string(3000, 'e'));
  // A code variable that is not a number raises EConvertError.
  sys::SetEnvText("MOVO_ERROR_CODE", "x");
  EXPECT_THROW(GetModuleError(text), sys::EConvertError);
}

TEST_F(ModuleSide, LogInfoTextOfAnyLengthComesWhole) {
  // The communication window copies at most wParam - 1 bytes and answers the
  // whole length, so a text beyond the first buffer is asked for again.
  std::string login_text;
  int calls = 0;
  // This window answers WM_CLIENTCOMM_GETLOGINFO the way the communication window does. LParam
  // holds the caller's buffer and WParam its size. It copies what fits, terminates it, and returns
  // the full length, which tells the caller the text was cut.
  const win::HWND window = win::AllocateHWnd([&](win::TMessage& message) {
    if (message.Msg != win::WM_CLIENTCOMM_GETLOGINFO)
      return;
    ++calls;
    char* buffer = reinterpret_cast<char*>(static_cast<std::intptr_t>(message.LParam));
    const std::size_t count = std::min<std::size_t>(login_text.size(), message.WParam - 1);
    std::memcpy(buffer, login_text.data(), count);
    buffer[count] = '\0';
    message.Result = static_cast<win::LRESULT>(login_text.size());
  });
  // The handle is published in decimal, the form GetClientCommHandle reads.
  sys::SetEnvText("ClientCommHandle", std::to_string(window));

  login_text = "user\tbook\r\n";
  EXPECT_EQ(GetLogInfoText(), login_text);
  EXPECT_EQ(calls, 1);
  login_text = std::string(5119, 'a');
  // A 5119-byte text still takes one message, so the first buffer offers at least 5120 bytes
  // (wParam - 1 ≥ 5119).
  EXPECT_EQ(GetLogInfoText(), login_text);
  EXPECT_EQ(calls, 2);
  login_text = std::string(9000, 'b');
  EXPECT_EQ(GetLogInfoText(), login_text);
  // 9000 bytes do not fit the first buffer. The first answer reports 9000, and a second message
  // with a larger buffer gets the text, two calls in all.
  EXPECT_EQ(calls, 4);
  win::DeallocateHWnd(window);
}

} // namespace
