/*
 * Opens a module in the builder program. When a window of the builder's class already exists, it
 * gets the module number by message and nothing is started. Otherwise the arguments are checked,
 * the builder's path is found and checked, and the builder is started as a new process with four
 * arguments. Every refusal goes through Refuse, so each exception message starts with the same
 * prefix, and the reasons given never contain the arguments' values.
 */
#include "tools/automation/cs_loader.h"

#include <sys/stat.h>

#include <vector>

#include "platform/base/exception.h"
#include "platform/base/registry.h"
#include "platform/win/library.h"
#include "platform/win/process.h"
#include "platform/win/window.h"

namespace {

// Bounds the wait on a builder window that does not answer.
constexpr unsigned kSendTimeoutMs = 5000;
constexpr const char* kFailed = "无法启动模块程序：";

[[noreturn]] void Refuse(const std::string& reason) { throw sys::Exception(kFailed + reason); }

void CheckArgument(const std::string& value) {
  // The three-character view keeps the null character; a view built from the literal alone would
  // stop before it.
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) Refuse("参数含有回车、换行或空字符");
}

// A regular executable file that only its owner may change.
void CheckProgram(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) Refuse("找不到 " + path.string());
  if (!S_ISREG(st.st_mode)) Refuse(path.string() + " 不是文件");
  if ((st.st_mode & 0111) == 0) Refuse(path.string() + " 不是可执行文件");
  // A group or other write bit refuses the file, as the earlier check does for a file that nobody
  // may execute.
  if ((st.st_mode & 022) != 0) Refuse(path.string() + " 可被其他用户修改");
}

}  // namespace

std::filesystem::path TKwCSLoaderImpl::BuilderPath() {
  sys::TRegistry reg(sys::HKEY_CURRENT_USER);
  if (reg.OpenKeyReadOnly("SOFTWARE\\Vessaest") && reg.ValueExists("BuilderPath")) {
    std::filesystem::path folder = reg.ReadString("BuilderPath");
    if (!folder.is_absolute()) Refuse("BuilderPath 不是绝对路径：" + folder.string());
    // The value may name the folder or the program itself; e.g. "/opt/b" gives
    // /opt/b/kwvessabuilder.exe, and a path that already ends in that name is used as it stands.
    return folder.filename() == kBuilderProgram ? folder : folder / kBuilderProgram;
  }
  // The address of this function identifies the module that contains it, so the fallback is the
  // folder of that file.
  const std::filesystem::path library = win::GetModuleFileName(reinterpret_cast<const void*>(&BuilderPath));
  return library.parent_path() / kBuilderProgram;
}

void TKwCSLoaderImpl::ShowModule(const std::string& acc_id, const std::string& user_code,
                                 const std::string& password, int module_id) {
  // A window found by class, with any title, gets only the module number. The reply is awaited up
  // to the timeout and ignored, and none of the other arguments is checked.
  if (const win::HWND builder = win::FindWindow(kBuilderWindowClass, std::nullopt)) {
    win::LRESULT ignored = 0;
    win::SendMessageTimeout(builder, WM_BUILDER_SHOWMODULE, static_cast<win::WPARAM>(module_id), 0, kSendTimeoutMs,
                            &ignored);
    return;
  }
  // The arguments are checked before the path is looked up, so a bad argument is refused even when
  // the builder is missing.
  for (const std::string* value : {&acc_id, &user_code, &password}) CheckArgument(*value);
  const std::filesystem::path program = BuilderPath();
  CheckProgram(program);
  const std::vector<std::string> args = {"-U" + user_code, "-P" + password, "-A" + acc_id,
                                         "-M" + std::to_string(module_id)};
  win::PROCESS_INFORMATION pi;
  if (!win::CreateProcess(program.string(), args, std::nullopt, "", pi))
    Refuse(program.string() + " 无法运行（错误 " + std::to_string(win::GetLastError()) + "）");
  win::CloseHandle(pi.hProcess);  // nothing waits for the builder
}
