#include "core/client/module_catalogue.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "core/client/elf_needed.h"
#include "core/runtime/compress.h"
#include "platform/base/debug_output.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/data/record_set.h"
#include "platform/vcl/forms.h"
#include "platform/win/library.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kOpenFailed = "打开窗体出错";

void ErrorBox(const std::string& text) { vcl::MessageBox(text, kOpenFailed, vcl::MB_OK | vcl::MB_ICONERROR); }

std::string UnverifiedText(const std::string& name) { return "载入库文件[" + name + "]失败，错误代号:签名无效"; }

// A file name that may only name a file directly in the csUpdate folder.
bool IsOneNamePart(const std::string& name) {
  return name.find_first_of("/\\") == std::string::npos && sys::CheckRelativeName(name).has_value();
}

}  // namespace

TvxModuleCatalogue::TvxModuleCatalogue(fs::path instanceDir, TModuleKeys keys)
    : updateDir_(std::move(instanceDir) / "csUpdate"), keys_(std::move(keys)),
      catalogue_(std::make_shared<Catalogue>()) {}

std::string TvxModuleCatalogue::LibFileName(const std::string& libName) {
  const size_t dot = libName.find('.');
  return dot == std::string::npos ? libName + ".dll" : libName.substr(0, dot + 1) + "dll";
}

std::vector<std::string> TvxModuleCatalogue::LoadCatalogue(sys::TMemoryStream& master) {
  data::RecordSet rows;
  TvxCompress().DecompressToDataSet(rows, master);  // raises on a bad stream: the old catalogue stays

  // A missing column reads as null, like a null value.
  auto text = [&rows](const char* name) {
    data::Field* field = rows.FindField(name);
    return [field] { return field ? field->AsString() : std::string(); };
  };
  auto number = [&rows](const char* name) {
    data::Field* field = rows.FindField(name);
    return [field] { return field ? static_cast<int32_t>(field->AsInteger()) : 0; };
  };
  const auto moduleCode = number("moduleCode"), windowCode = number("windowCode"), bsModule = number("bsModule");
  const auto caption = text("moduleCaption"), libName = text("libName"), right = text("moduleRight"),
             classCode = text("classCode"), defFunc = text("defFunc"), defRight = text("defRight");

  auto next = std::make_shared<Catalogue>();
  next->modules.reserve(rows.RecordCount());
  std::vector<std::string> files;
  std::unordered_set<std::string> listed;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    auto module = std::make_shared<TvxModule>();
    module->ModuleCode = moduleCode();
    module->WindowCode = windowCode();
    module->BsModule = bsModule();
    module->ModuleCaption = caption();
    module->LibFile = LibFileName(libName());
    module->ModuleRight = right();
    module->DefFunc = defFunc();
    module->DefRight = defRight();
    module->ClassCode = classCode();
    next->byCode.emplace(module->ModuleCode, module);
    next->byWindow.emplace(module->WindowCode, module);
    if (!module->ModuleRight.empty()) {
      std::string file = sys::LowerCase("csUpdate\\" + module->LibFile);
      if (listed.insert(file).second)
        files.push_back(std::move(file));
    }
    next->modules.push_back(std::move(module));
  }

  std::lock_guard guard(lock_);
  catalogue_ = std::move(next);
  libs_.clear();  // the libraries stay mapped; the next load finds the same one
  return files;
}

std::shared_ptr<const TvxModule> TvxModuleCatalogue::GetModule(int32_t moduleCode) {
  std::lock_guard guard(lock_);
  const auto found = catalogue_->byCode.find(moduleCode);
  return found == catalogue_->byCode.end() ? nullptr : found->second;
}

std::shared_ptr<const TvxModule> TvxModuleCatalogue::GetModuleByWindow(int32_t windowCode) {
  std::lock_guard guard(lock_);
  const auto found = catalogue_->byWindow.find(windowCode);
  return found == catalogue_->byWindow.end() ? nullptr : found->second;
}

bool TvxModuleCatalogue::LoadModuleLib(const std::string& name, TNewClientForm& entry) {
  entry = nullptr;
  const std::string file = sys::LowerCase(name);
  {
    std::lock_guard guard(lock_);
    if (const auto found = libs_.find(file); found != libs_.end()) {
      entry = found->second.entry;
      return true;
    }
  }
  if (!IsOneNamePart(name)) {
    ErrorBox("库文件[" + name + "]不存在");
    return false;
  }
  // The wait pumps messages and holds no lock, so a login reply meanwhile
  // is not held up. A cancelled wait gives up quietly; a file that did not
  // come is told like a missing one, one that came unsigned like a bad
  // signature.
  if (!FileMgr)
    return false;
  switch (FileMgr->WaitForFile(file)) {
  case TFileWait::Present:
    break;
  case TFileWait::Cancelled:
    return false;
  case TFileWait::Failed:
    ErrorBox("库文件[" + name + "]不存在");
    return false;
  case TFileWait::Unverified:
    ErrorBox(UnverifiedText(name));
    return false;
  }

  // Libraries that a module loads by a relative name find it here.
  if (::chdir(updateDir_.c_str()) != 0)
    sys::OutputDebugString("TvxModuleCatalogue::LoadModuleLib() - cannot enter " + updateDir_.string());
  const fs::path path = updateDir_ / file;
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(path, error))) {
    ErrorBox("库文件[" + name + "]不存在");
    return false;
  }
  bool verified = false;
  try {
    verified = keys_.VerifyFile(path, "csUpdate\\" + file);
  } catch (const std::exception& e) {
    sys::OutputDebugString("TvxModuleCatalogue::LoadModuleLib() - " + std::string(e.what()));
  }
  if (!verified) {
    ErrorBox(UnverifiedText(name));
    return false;
  }
  if (!keys_.AllowUnsigned() && !CompanionsVerify(path)) {
    ErrorBox(UnverifiedText(name));
    return false;
  }
  if (keys_.AllowUnsigned())
    sys::OutputDebugString("TvxModuleCatalogue::LoadModuleLib() - warning: " + file +
                           " is loaded without a signature check (allow-unsigned)");
  win::HMODULE handle = win::LoadLibrary(path.string());
  if (!handle) {
    ErrorBox("载入库文件[" + name + "]失败，错误代号:" + win::GetLibraryError());
    return false;
  }
  auto proc = reinterpret_cast<TNewClientForm>(win::GetProcAddress(handle, kNewClientFormName));
  if (!proc) {
    win::FreeLibrary(handle);
    return false;
  }
  std::lock_guard guard(lock_);
  entry = libs_.try_emplace(file, Library{handle, proc}).first->second.entry;
  return true;
}

// The loader maps, with a library, the libraries it needs that are not mapped
// yet: a needed name without a '/' is looked for beside the library that
// needs it ($ORIGIN), one with a '/' from the current folder, csUpdate. Those
// that lie in csUpdate must verify too, and so must what they need in turn.
bool TvxModuleCatalogue::CompanionsVerify(const fs::path& library) const {
  std::vector<fs::path> queue{library};
  std::unordered_set<std::string> seen{library.lexically_normal().string()};
  while (!queue.empty()) {
    const fs::path object = std::move(queue.back());
    queue.pop_back();
    std::vector<std::string> needed;
    if (const int fd = ::open(object.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); fd >= 0) {
      needed = ElfNeededLibrariesOfFile(fd);
      ::close(fd);
    }
    for (const std::string& name : needed) {
      const fs::path candidate =
          (name.find('/') == std::string::npos ? object.parent_path() / name : updateDir_ / name).lexically_normal();
      const fs::path relative = candidate.lexically_relative(updateDir_);
      if (relative.empty() || *relative.begin() == ".." || !seen.insert(candidate.string()).second)
        continue;  // not in the module folder: a library of the system
      std::error_code error;
      const fs::file_status status = fs::symlink_status(candidate, error);
      if (!fs::exists(status))
        continue;  // found elsewhere by the loader, or not at all
      if (void* loaded = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
        ::dlclose(loaded);  // mapped already: the loader takes that one
        continue;
      }
      std::string listed = "csUpdate\\" + relative.string();
      std::replace(listed.begin(), listed.end(), '/', '\\');
      bool verified = false;
      try {
        verified = fs::is_regular_file(status) && keys_.VerifyFile(candidate, listed);
      } catch (const std::exception& e) {
        sys::OutputDebugString("TvxModuleCatalogue::LoadModuleLib() - " + std::string(e.what()));
      }
      if (!verified) {
        sys::OutputDebugString("TvxModuleCatalogue::LoadModuleLib() - " + library.filename().string() +
                               " needs " + listed + ", which does not verify");
        return false;
      }
      queue.push_back(candidate);
    }
  }
  return true;
}
