// TKwCSLoaderImpl: what the module launcher does, apart from its component
// object wrapping. A running builder program (a window of class
// "VESSAUICLASS") is asked to show the module; otherwise the builder is
// started with the user's credentials and the module's number as four
// arguments of its own (no shell, so a blank inside a value stays in it).
#pragma once

#include <filesystem>
#include <string>

inline constexpr unsigned WM_BUILDER_SHOWMODULE = 0xC752;
inline constexpr const char* kBuilderWindowClass = "VESSAUICLASS";
inline constexpr const char* kBuilderProgram = "kwvessabuilder.exe";

class TKwCSLoaderImpl {
 public:
  // Raises sys::Exception "无法启动模块程序：" + the reason when the builder
  // cannot be started. The password is never written anywhere but the
  // builder's arguments.
  void ShowModule(const std::string& acc_id, const std::string& user_code, const std::string& password,
                  int module_id);

  // The builder program: kwvessabuilder.exe in the folder named by
  // HKEY_CURRENT_USER\SOFTWARE\Vessaest BuilderPath (an absolute path), else
  // beside this library; never the working folder or PATH.
  static std::filesystem::path BuilderPath();
};
