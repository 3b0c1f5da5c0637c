#include "core/client/module_catalogue.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <bit>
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

// "csupdate\<library file>" of a catalogue libName, in lower case (ASCII),
// as the file list names it.
std::string ListedFile(std::string_view libName) {
  constexpr std::string_view kFolder = "csupdate\\";
  const size_t dot = libName.find('.');
  std::string file;
  file.reserve(kFolder.size() + libName.size() + 4);
  file += kFolder;
  file += libName.substr(0, dot == std::string_view::npos ? dot : dot + 1);
  file += dot == std::string_view::npos ? ".dll" : "dll";
  for (char& c : file)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return file;
}

// A file name that may only name a file directly in the csUpdate folder.
bool IsOneNamePart(const std::string& name) {
  return name.find_first_of("/\\") == std::string::npos && sys::CheckRelativeName(name).has_value();
}

// The rows of one code, found in one probe or two: open addressing over a
// power-of-two table at most half full, the first row of a code kept.
class CodeIndex {
public:
  explicit CodeIndex(size_t count) {
    size_t size = 16;
    while (size < count * 2)
      size *= 2;
    slots_.assign(size, {0, -1});
    mask_ = size - 1;
  }
  void Insert(int32_t code, int32_t row) {
    for (size_t at = Hash(code);; at = (at + 1) & mask_) {
      auto& [key, value] = slots_[at];
      if (value < 0) {
        slots_[at] = {code, row};
        return;
      }
      if (key == code)
        return;  // the first row wins
    }
  }
  // Starts fetching the slot where the search for code begins.
  void Prefetch(int32_t code) const { __builtin_prefetch(&slots_[Hash(code)], 1); }
  // The row, or -1.
  int32_t Find(int32_t code) const {
    for (size_t at = Hash(code);; at = (at + 1) & mask_) {
      const auto& [key, value] = slots_[at];
      if (value < 0 || key == code)
        return value;
    }
  }

private:
  size_t Hash(int32_t code) const {
    return static_cast<size_t>((static_cast<uint64_t>(static_cast<uint32_t>(code)) * 0x9E3779B97F4A7C15ull) >> 32) &
           mask_;
  }
  std::vector<std::pair<int32_t, int32_t>> slots_;
  size_t mask_ = 0;
};

// Texts met before: open addressing over a power-of-two table at most half
// full. The texts are views; whoever inserts keeps them alive.
class SeenTexts {
public:
  // True when text was not seen before (it is now).
  bool Insert(std::string_view text) {
    if ((count_ + 1) * 2 > slots_.size())
      Grow();
    const uint64_t hash = Hash(text);
    for (size_t at = Home(hash);; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (!slot.Used) {
        slot = {text, hash, true};
        ++count_;
        return true;
      }
      if (slot.Hash == hash && slot.Text == text)
        return false;
    }
  }

private:
  struct Slot {
    std::string_view Text;
    uint64_t Hash = 0;
    bool Used = false;
  };
  // FNV-1a: the names are short.
  static uint64_t Hash(std::string_view text) {
    uint64_t hash = 0xCBF29CE484222325ull;
    for (const char c : text)
      hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    return hash;
  }
  size_t Home(uint64_t hash) const { return static_cast<size_t>((hash * 0x9E3779B97F4A7C15ull) >> shift_); }
  void Grow() {
    std::vector<Slot> old(slots_.empty() ? 32 : slots_.size() * 2);
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    shift_ = 64 - std::countr_zero(slots_.size());
    for (const Slot& slot : old)
      if (slot.Used)
        for (size_t at = Home(slot.Hash);; at = (at + 1) & mask_)
          if (!slots_[at].Used) {
            slots_[at] = slot;
            break;
          }
  }
  std::vector<Slot> slots_;
  size_t count_ = 0;
  size_t mask_ = 0;
  int shift_ = 64;
};

}  // namespace

// One login reply's catalogue: its record set, read only through Entry once
// published, the two indexes, and the entries built so far.
class TvxModuleCatalogue::Catalogue {
public:
  Catalogue() : byCode(0), byWindow(0) {}
  // Reads the stream with compress (raises when it does not read) and gives
  // the needed files.
  Catalogue(sys::TMemoryStream& master, TvxCompress& compress, std::vector<std::string>& files);

  std::shared_ptr<const TvxModule> Entry(int32_t row) const {
    if (row < 0)
      return nullptr;
    std::atomic<const Built*>& slot = slots_[static_cast<size_t>(row)];
    const Built* built = slot.load(std::memory_order_acquire);
    if (!built) {
      std::lock_guard guard(build_);
      built = slot.load(std::memory_order_relaxed);
      if (!built) {
        built = &built_.emplace_back(Build(row));
        slot.store(built, std::memory_order_release);
      }
    }
    return *built;
  }

  CodeIndex byCode, byWindow;

private:
  using Built = std::shared_ptr<const TvxModule>;
  struct Fields {
    data::Field *ModuleCode = nullptr, *WindowCode = nullptr, *BsModule = nullptr, *Caption = nullptr,
                *LibName = nullptr, *Right = nullptr, *ClassCode = nullptr, *DefFunc = nullptr,
                *DefRight = nullptr;
  };
  // A missing column reads as null, like a null value.
  static std::string Text(const data::Field* field) { return field ? field->AsString() : std::string(); }
  // A plain decimal of up to nine digits in a number or text column is read
  // straight from the cell (every row has two or three); anything else
  // (longer, blanks, a sign, another type, no number at all) as the field
  // reads it, errors alike.
  static int32_t Number(const data::Field* field) {
    if (!field)
      return 0;
    const data::FieldType type = field->DataType();
    if (type == data::FieldType::Integer || type == data::FieldType::Smallint ||
        type == data::FieldType::LargeInt || type == data::FieldType::String) {
      const std::string_view text = field->Text();
      // Codes are short runs of digits: summed here in a few instructions (a
      // general conversion takes about a hundred a cell, on every row of a
      // large catalogue); nine digits cannot overflow.
      if (!text.empty() && text.size() <= 9 &&
          std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        int32_t value = 0;
        for (const char c : text)
          value = value * 10 + (c - '0');
        return value;
      }
    }
    return static_cast<int32_t>(field->AsInteger());
  }

  std::shared_ptr<const TvxModule> Build(int32_t row) const {  // build_ held
    rows_.SetRecNo(row + 1);
    auto module = std::make_shared<TvxModule>();
    module->ModuleCode = Number(fields_.ModuleCode);
    module->WindowCode = Number(fields_.WindowCode);
    module->BsModule = Number(fields_.BsModule);
    module->ModuleCaption = Text(fields_.Caption);
    module->LibFile = LibFileName(Text(fields_.LibName));
    module->ModuleRight = Text(fields_.Right);
    module->DefFunc = Text(fields_.DefFunc);
    module->DefRight = Text(fields_.DefRight);
    module->ClassCode = Text(fields_.ClassCode);
    return module;
  }

  mutable std::mutex build_;
  mutable data::RecordSet rows_;  // its cursor moves under build_
  Fields fields_;
  // A row's entry once built; one pointer a row, so that a large catalogue
  // costs little before its entries are asked for.
  std::unique_ptr<std::atomic<const Built*>[]> slots_;
  mutable std::deque<Built> built_;  // grows under build_; its elements never move
};

TvxModuleCatalogue::Catalogue::Catalogue(sys::TMemoryStream& master, TvxCompress& compress,
                                         std::vector<std::string>& files)
    : byCode(0), byWindow(0) {
  compress.DecompressToDataSet(rows_, master);
  fields_ = {rows_.FindField("moduleCode"), rows_.FindField("windowCode"), rows_.FindField("bsModule"),
             rows_.FindField("moduleCaption"), rows_.FindField("libName"), rows_.FindField("moduleRight"),
             rows_.FindField("classCode"), rows_.FindField("defFunc"), rows_.FindField("defRight")};
  const auto count = static_cast<size_t>(rows_.RecordCount());
  byCode = CodeIndex(count);
  byWindow = CodeIndex(count);
  slots_ = std::make_unique<std::atomic<const Built*>[]>(count);
  // Rows naming a library already seen add nothing; the names stay in the
  // record set, so they are looked at, not copied.
  SeenTexts libNames;
  std::vector<int32_t> firstRows;  // of each library name, in order
  // The indexes of a large catalogue lie beyond the caches: the slots of a
  // row's codes are fetched while the rows before it are filed (in row
  // order still, so the first row of a code wins).
  constexpr int32_t kAhead = 16;
  std::pair<int32_t, int32_t> ahead[kAhead];  // the codes of the rows not filed yet
  auto file = [&](int32_t row) {
    const auto [code, window] = ahead[row % kAhead];
    byCode.Insert(code, row);
    byWindow.Insert(window, row);
  };
  int32_t row = 0;
  for (rows_.First(); !rows_.Eof(); rows_.Next(), ++row) {
    if (row >= kAhead)
      file(row - kAhead);
    auto& [code, window] = ahead[row % kAhead];
    code = Number(fields_.ModuleCode);
    window = Number(fields_.WindowCode);
    byCode.Prefetch(code);
    byWindow.Prefetch(window);
    static_cast<void>(Number(fields_.BsModule));  // a value that is no number fails the load, not a later lookup
    if (!fields_.Right || fields_.Right->Text().empty())
      continue;
    if (libNames.Insert(fields_.LibName ? fields_.LibName->Text() : std::string_view()))
      firstRows.push_back(row);
  }
  for (int32_t left = std::max(row - kAhead, 0); left < row; ++left)
    file(left);
  // Names that differ only in case or suffix list one file. The room is
  // reserved, so the views of the files listed stay valid.
  files.reserve(files.size() + firstRows.size());
  SeenTexts listed;
  for (const int32_t first : firstRows) {
    rows_.SetRecNo(first + 1);
    files.push_back(ListedFile(Text(fields_.LibName)));
    if (!listed.Insert(files.back()))
      files.pop_back();
  }
}

namespace {

// Each published catalogue's number, unique in the process, so a thread's
// remembered catalogue is never taken for another manager's.
std::atomic<uint64_t> lastGeneration{0};

struct RememberedCatalogue {
  uint64_t Generation = 0;
  std::shared_ptr<const void> Catalogue;
};
thread_local RememberedCatalogue remembered;

}  // namespace

TvxModuleCatalogue::TvxModuleCatalogue(fs::path instanceDir, TModuleKeys keys)
    : updateDir_(std::move(instanceDir) / "csUpdate"), keys_(std::move(keys)) {
  std::lock_guard guard(lock_);
  Publish(std::make_shared<Catalogue>());
}

TvxModuleCatalogue::~TvxModuleCatalogue() = default;

void TvxModuleCatalogue::Publish(std::shared_ptr<const Catalogue> next) {
  catalogue_ = std::move(next);
  generation_.store(++lastGeneration, std::memory_order_release);
}

const TvxModuleCatalogue::Catalogue& TvxModuleCatalogue::Current() const {
  if (remembered.Generation != generation_.load(std::memory_order_acquire)) {
    std::lock_guard guard(lock_);
    remembered = {generation_.load(std::memory_order_relaxed), catalogue_};
  }
  return *static_cast<const Catalogue*>(remembered.Catalogue.get());
}

std::string TvxModuleCatalogue::LibFileName(const std::string& libName) {
  const size_t dot = libName.find('.');
  return dot == std::string::npos ? libName + ".dll" : libName.substr(0, dot + 1) + "dll";
}

std::vector<std::string> TvxModuleCatalogue::LoadCatalogue(sys::TMemoryStream& master) {
  std::vector<std::string> files;
  std::shared_ptr<const Catalogue> next;
  {
    // One inflater, whose buffer serves the next login reply too.
    std::lock_guard reading(compressLock_);
    next = std::make_shared<const Catalogue>(master, compress_, files);  // raises on a bad stream: the old one stays
  }
  std::lock_guard guard(lock_);
  Publish(std::move(next));
  libs_.clear();  // the libraries stay mapped; the next load finds the same one
  return files;
}

std::shared_ptr<const TvxModule> TvxModuleCatalogue::GetModule(int32_t moduleCode) {
  const Catalogue& catalogue = Current();
  return catalogue.Entry(catalogue.byCode.Find(moduleCode));
}

std::shared_ptr<const TvxModule> TvxModuleCatalogue::GetModuleByWindow(int32_t windowCode) {
  const Catalogue& catalogue = Current();
  return catalogue.Entry(catalogue.byWindow.Find(windowCode));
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
