/*
 * Finds the core's communication window through the ClientCommHandle environment variable and asks
 * it for texts by sending it messages that carry a caller-owned buffer. If the reply says the text
 * did not fit, the buffer is grown and the message is sent once more. GetModuleRightText and
 * GetSyncText are thin wrappers over GetCommText that turn its out flag into a bool. Module errors
 * travel as a pair of environment variables: SetModuleError writes them and GetModuleError reads
 * them back.
 */
#include "core/runtime/module_side.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/base/environment.h"
#include "platform/base/numbers.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"

namespace {

constexpr const char* kCommHandleName = "ClientCommHandle";
constexpr const char* kErrorCodeName = "MOVO_ERROR_CODE";
constexpr const char* kErrorMessageName = "MOVO_ERROR_MSG";
// The login text fits here as a rule; a longer one is asked for again.
constexpr std::size_t kLogInfoBufferSize = 5120;

} // namespace

win::HWND GetClientCommHandle() {
  std::optional<std::string> text = sys::FindEnvText(kCommHandleName);
  if (!text) {
    // Failing here also records a module error, so a caller that only sees the 0 handle can still
    // read the reason through GetModuleError.
    SetModuleError(0, "系统尚未初始化");
    return 0;
  }
  return static_cast<win::HWND>(sys::StrToInt64(*text));
}

std::string GetLogInfoText() {
  const win::HWND window = GetClientCommHandle();
  if (window == 0)
    return "";
  std::vector<char> buffer(kLogInfoBufferSize);
  // At most two sends. If the returned length is at least the buffer size, the text was cut, so
  // the buffer becomes length + 1 and the message is repeated. For example, 6000 against 5120
  // gives 6001 bytes, and the second reply of 6000 ends the loop.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Zeroed before each send, so a window that copies nothing still leaves an empty, terminated
    // text.
    std::fill(buffer.begin(), buffer.end(), '\0');
    const win::LRESULT length = win::SendMessage(window, win::WM_CLIENTCOMM_GETLOGINFO, buffer.size(),
                                                 static_cast<win::LPARAM>(reinterpret_cast<std::intptr_t>(buffer.data())));
    if (length < 0 || static_cast<std::uint64_t>(length) < buffer.size())
      break;
    buffer.resize(static_cast<std::size_t>(length) + 1);
  }
  // If the second reply still did not fit, the buffer may lack a terminator; this ensures the
  // std::string constructor stops inside the buffer.
  buffer.back() = '\0';
  return std::string(buffer.data());
}

std::string GetCommText(win::UINT message, std::int32_t value, std::int32_t* flag) {
  const win::HWND window = GetClientCommHandle();
  if (window == 0)
    return "";
  std::vector<char> buffer(kLogInfoBufferSize);
  TvxCommText text;
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Reset on each attempt because the window writes the flag into it, and the second send must
    // carry the original value again.
    std::int32_t in_out = value;
    text = {buffer.data(), static_cast<std::uint32_t>(buffer.size()), 0};
    buffer[0] = '\0';
    win::SendMessage(window, message, static_cast<win::WPARAM>(reinterpret_cast<std::uintptr_t>(&in_out)),
                     static_cast<win::LPARAM>(reinterpret_cast<std::intptr_t>(&text)));
    if (flag)
      *flag = in_out;
    if (text.Length < buffer.size())
      break;
    buffer.resize(static_cast<std::size_t>(text.Length) + 1);
  }
  // Length can exceed what the buffer holds after the second attempt, so the copy is capped at
  // buffer.size() - 1 bytes.
  return std::string(buffer.data(), std::min<std::size_t>(text.Length, buffer.size() - 1));
}

std::string GetModuleRightText(std::int32_t moduleCode, win::UINT message, bool* found) {
  std::int32_t flag = 0;
  std::string text = GetCommText(message, moduleCode, &flag);
  // Only a flag of exactly 1 counts as found; every other value means not found.
  if (found)
    *found = flag == 1;
  return text;
}

std::string GetSyncText(win::UINT message, bool* ok) {
  std::int32_t flag = 0;
  std::string text = GetCommText(message, 0, &flag);
  if (ok)
    *ok = flag == 1;
  return text;
}

void SetModuleError(int code, const std::string& text) {
  sys::SetEnvText(kErrorCodeName, std::to_string(code));
  sys::SetEnvText(kErrorMessageName, text);
}

int GetModuleError(std::string& text) {
  std::optional<std::string> code = sys::FindEnvText(kErrorCodeName);
  if (!code)
    return 0;
  const int result = sys::StrToInt(*code);
  // A code without a message still returns the code, with text set to "".
  text = sys::FindEnvText(kErrorMessageName).value_or("");
  return result;
}
