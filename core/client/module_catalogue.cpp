#include "core/client/module_catalogue.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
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

// The list names a catalogue libName's file "csupdate\<stem>.dll", its stem
// being the name up to its first '.', in lower case (ASCII): names that
// differ only in case or suffix name one file. The stem is made in stem.
void LibStem(std::string_view libName, std::string& stem) {
  stem.resize(libName.size());
  size_t length = 0;
  for (; length < libName.size() && libName[length] != '.'; ++length) {
    const char c = libName[length];
    stem[length] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  stem.resize(length);
}

std::string ListedFile(std::string_view stem) {
  constexpr std::string_view kFolder = "csupdate\\", kSuffix = ".dll";
  std::string file;
  file.reserve(kFolder.size() + stem.size() + kSuffix.size());
  file += kFolder;
  file += stem;
  file += kSuffix;
  return file;
}

// A file name that may only name a file directly in the csUpdate folder.
bool IsOneNamePart(const std::string& name) {
  return name.find_first_of("/\\") == std::string::npos && sys::CheckRelativeName(name).has_value();
}

// The rows of one code. While the codes lie close together (a catalogue
// lists its modules by code, mostly one after the other) the row of a code
// stands at its distance from the first code, filed and found without a
// probe: a large catalogue's load then writes its index in order instead of
// all over a table beyond the caches. Codes spread wider than a few places
// a code go to open addressing over a power-of-two table at most half full,
// found in one probe or two. Either keeps the first row of a code (rows are
// filed in row order).
class CodeIndex {
public:
  // Room for count codes without growing.
  void Reserve(size_t count) {
    expected_ = std::max(expected_, count);
    if (close_) {
      if (rowAt_.size() < count)
        rowAt_.resize(count, -1);
      return;
    }
    size_t size = slots_.size();
    while (size < count * 2)
      size *= 2;
    if (size != slots_.size())
      Rehash(size);
  }
  void Insert(int32_t code, int32_t row) {
    if (close_ && places_ != 0 && places_ < rowAt_.size() && int64_t{code} - base_ == static_cast<int64_t>(places_)) {
      rowAt_[places_++] = row;  // the next code: the usual case
      ++used_;
      return;
    }
    InsertOther(code, row);
  }
  // Starts fetching the slot where the search for code begins.
  void Prefetch(int32_t code) const {
    if (!close_)
      __builtin_prefetch(&slots_[Hash(code)], 1);
  }
  // The row, or -1.
  int32_t Find(int32_t code) const {
    if (close_) {
      const int64_t at = int64_t{code} - base_;
      return at >= 0 && at < static_cast<int64_t>(places_) ? rowAt_[static_cast<size_t>(at)] : -1;
    }
    for (size_t at = Hash(code);; at = (at + 1) & mask_) {
      const auto& [key, value] = slots_[at];
      if (value < 0 || key == code)
        return value;
    }
  }

private:
  // The places kept by distance, at most, for each code filed or expected:
  // no more memory than the table the same codes would fill.
  static constexpr size_t kPlacesPerCode = 4;

  // Out of line, so that the usual case above is filed in place by the rows.
  [[gnu::noinline]] void InsertOther(int32_t code, int32_t row) {
    if (close_) {
      if (InsertClose(code, row))
        return;
      SpreadOut();
    }
    if ((used_ + 1) * 2 > slots_.size())
      Rehash(std::max<size_t>(16, slots_.size() * 2));
    for (size_t at = Hash(code);; at = (at + 1) & mask_) {
      auto& [key, value] = slots_[at];
      if (value < 0) {
        slots_[at] = {code, row};
        ++used_;
        return;
      }
      if (key == code)
        return;  // the first row wins
    }
  }
  // False when code lies below the first one or too far above the last.
  bool InsertClose(int32_t code, int32_t row) {
    if (places_ == 0)
      base_ = code;
    const int64_t at = int64_t{code} - base_;
    if (at >= 0 && at < static_cast<int64_t>(places_)) {
      int32_t& filed = rowAt_[static_cast<size_t>(at)];
      if (filed < 0) {
        filed = row;
        ++used_;
      }
      return true;
    }
    const size_t room = kPlacesPerCode * std::max(expected_, used_ + 1) + 64;
    if (at < 0 || static_cast<uint64_t>(at) >= room)
      return false;
    // Every place past places_ holds -1 already.
    if (static_cast<size_t>(at) >= rowAt_.size())
      rowAt_.resize(std::min(room, std::max(static_cast<size_t>(at) + 1, rowAt_.size() * 2)), -1);
    rowAt_[static_cast<size_t>(at)] = row;
    places_ = static_cast<size_t>(at) + 1;
    ++used_;
    return true;
  }
  // The codes filed by distance go to the table (one row each: no order to keep).
  void SpreadOut() {
    close_ = false;
    const std::vector<int32_t> rows = std::move(rowAt_);
    const size_t places = places_;
    places_ = 0;
    used_ = 0;
    size_t size = 16;
    while (size < std::max(expected_, places) * 2)
      size *= 2;
    Rehash(size);
    for (size_t at = 0; at < places; ++at)
      if (rows[at] >= 0)
        InsertOther(static_cast<int32_t>(base_ + static_cast<int64_t>(at)), rows[at]);
  }
  size_t Hash(int32_t code) const {
    return static_cast<size_t>((static_cast<uint64_t>(static_cast<uint32_t>(code)) * 0x9E3779B97F4A7C15ull) >> 32) &
           mask_;
  }
  // Each code keeps its row: which row came first was settled when it was filed.
  void Rehash(size_t size) {
    const std::vector<std::pair<int32_t, int32_t>> old = std::move(slots_);
    slots_.assign(size, {0, -1});
    mask_ = size - 1;
    for (const auto& [key, value] : old)
      if (value >= 0)
        for (size_t at = Hash(key);; at = (at + 1) & mask_)
          if (slots_[at].second < 0) {
            slots_[at] = {key, value};
            break;
          }
  }
  bool close_ = true;           // the codes are filed by distance in rowAt_
  int64_t base_ = 0;            // the first code filed
  std::vector<int32_t> rowAt_;  // the row of code base_ + i (i below places_), or -1
  size_t places_ = 0;           // places of rowAt_ in use
  std::vector<std::pair<int32_t, int32_t>> slots_;
  size_t mask_ = 0;
  size_t used_ = 0;      // codes filed
  size_t expected_ = 0;  // codes reserved for
};

// Texts met before, each kept once, in the order first met: open addressing
// over a power-of-two table at most half full, whose slots hold a 32-bit
// hash and the text's number. The manager keeps its sets from one load to
// the next, so a login reply's names fill the memory of the last one's.
class TextSet {
public:
  // Empties the set; the table keeps the size the texts just dropped needed,
  // as the next load is most likely of the same catalogue.
  void Clear() {
    size_t size = 32;
    while (size < Size() * 2)
      size *= 2;
    Resize(size);
    pool_.clear();
    starts_.assign(1, 0);
  }
  // True when text was not in the set (it is now).
  bool Insert(std::string_view text) {
    if ((Size() + 1) * 2 > slots_.size())
      Grow();
    const uint32_t hash = Hash(text);
    for (size_t at = Home(hash);; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.Number == 0) {
        pool_ += text;
        starts_.push_back(pool_.size());
        slot = {hash, static_cast<uint32_t>(Size())};
        return true;
      }
      if (slot.Hash == hash && Same((*this)[slot.Number - 1], text))
        return false;
    }
  }
  size_t Size() const { return starts_.size() - 1; }
  // The text met i-th (from 0); valid until the next Insert or Clear.
  std::string_view operator[](size_t i) const {
    return std::string_view(pool_.data() + starts_[i], starts_[i + 1] - starts_[i]);
  }

private:
  struct Slot {
    uint32_t Hash = 0;
    uint32_t Number = 0;  // 1 + the text's place in the order; 0: free
  };
  // Eight bytes at a time: the names are short, and a byte-wise hash of
  // every row's name was a tenth of the catalogue's own work. A text of
  // eight bytes or more ends with its last eight, read over the word before.
  static uint32_t Hash(std::string_view text) {
    constexpr uint64_t kMix = 0xFF51AFD7ED558CCDull;
    uint64_t hash = 0x9E3779B97F4A7C15ull ^ text.size();
    uint64_t word = 0;
    if (text.size() >= 8) {
      for (size_t at = 0; at + 8 < text.size(); at += 8) {
        std::memcpy(&word, text.data() + at, 8);
        hash = (hash ^ word) * kMix;
        hash ^= hash >> 32;
      }
      std::memcpy(&word, text.data() + text.size() - 8, 8);
    } else {
      for (size_t i = 0; i < text.size(); ++i)  // a short copy, without a call
        word |= static_cast<uint64_t>(static_cast<unsigned char>(text[i])) << (8 * i);
    }
    hash = (hash ^ word) * kMix;
    return static_cast<uint32_t>(hash ^ (hash >> 32));
  }
  // Texts of 8 to 16 bytes (most names) compared as their first and last
  // eight: a call to compare so few bytes cost as much as the rest of a
  // lookup.
  static bool Same(std::string_view a, std::string_view b) {
    const size_t size = a.size();
    if (size != b.size())
      return false;
    if (size < 8 || size > 16)
      return a == b;
    uint64_t a0, a1, b0, b1;
    std::memcpy(&a0, a.data(), 8);
    std::memcpy(&b0, b.data(), 8);
    std::memcpy(&a1, a.data() + size - 8, 8);
    std::memcpy(&b1, b.data() + size - 8, 8);
    return ((a0 ^ b0) | (a1 ^ b1)) == 0;
  }
  size_t Home(uint32_t hash) const { return (hash * 0x9E3779B9u) >> shift_; }
  void Resize(size_t size) {
    slots_.assign(size, Slot{});
    mask_ = size - 1;
    shift_ = 32 - std::countr_zero(size);
  }
  void Grow() {
    const std::vector<Slot> old = std::move(slots_);
    Resize(old.empty() ? 32 : old.size() * 2);
    for (const Slot& slot : old)
      if (slot.Number != 0)
        for (size_t at = Home(slot.Hash);; at = (at + 1) & mask_)
          if (slots_[at].Number == 0) {
            slots_[at] = slot;
            break;
          }
  }
  std::string pool_;                   // the texts one after the other
  std::vector<size_t> starts_ = {0};   // where each begins in pool_, and the end
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  int shift_ = 32;
};

// A plain decimal of up to nine digits: summed here in a few instructions (a
// general conversion takes about a hundred a cell, on every row of a large
// catalogue); nine digits cannot overflow. False for anything else.
inline bool ReadPlainCode(std::string_view text, int32_t& value) {
  if (text.empty() || text.size() > 9)
    return false;
  int32_t sum = 0;
  for (const char c : text) {
    const auto digit = static_cast<uint32_t>(static_cast<unsigned char>(c) - '0');
    if (digit > 9)
      return false;
    sum = sum * 10 + static_cast<int32_t>(digit);
  }
  value = sum;
  return true;
}

// Types whose stored text a code may be read from directly.
bool CodeReadsFromText(data::FieldType type) {
  return type == data::FieldType::Integer || type == data::FieldType::Smallint ||
         type == data::FieldType::LargeInt || type == data::FieldType::String;
}

}  // namespace

// What a load gathers besides the record set. The manager keeps it between
// loads (under loadLock_), so each login reply fills the memory of the last.
struct TvxModuleCatalogue::LoadScratch {
  TextSet names;     // the library names of the rows with a right, as given
  TextSet stems;     // their stems, first met first
  std::string stem;  // one of them, being made

  void Clear() {
    names.Clear();
    stems.Clear();
  }
  // Files the library of a row with a right, in row order. Most rows name a
  // library met before, spelled the same: found as it stands, it needs no
  // stem made.
  void FileLibrary(std::string_view libName) {
    if (!names.Insert(libName))
      return;
    LibStem(libName, stem);
    stems.Insert(stem);
  }
};

// One login reply's catalogue: its record set, read only through Entry once
// published, the two indexes, and the entries built so far.
class TvxModuleCatalogue::Catalogue {
public:
  Catalogue() = default;
  // Reads the stream with compress (raises when it does not read) and gives
  // the needed files; scratch serves the load.
  Catalogue(sys::TMemoryStream& master, TvxCompress& compress, LoadScratch& scratch,
            std::vector<std::string>& files);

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
  class Filer;
  using Built = std::shared_ptr<const TvxModule>;
  struct Fields {
    data::Field *ModuleCode = nullptr, *WindowCode = nullptr, *BsModule = nullptr, *Caption = nullptr,
                *LibName = nullptr, *Right = nullptr, *ClassCode = nullptr, *DefFunc = nullptr,
                *DefRight = nullptr;
  };
  // A missing column reads as null, like a null value.
  static std::string Text(const data::Field* field) { return field ? field->AsString() : std::string(); }
  // A plain decimal of up to nine digits in a number or text column is read
  // straight from the cell; anything else (longer, blanks, a sign, another
  // type, no number at all) as the field reads it, errors alike.
  static int32_t Number(const data::Field* field) {
    if (!field)
      return 0;
    int32_t value = 0;
    if (CodeReadsFromText(field->DataType()) && ReadPlainCode(field->Text(), value))
      return value;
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

// Files the rows as the load stores them, while they are in the caches: one
// pass over the rows, not a second one over the loaded set. It reads the
// cells itself as long as every code is a plain number (or null); from the
// first row where one is not, the rows are left to the fields once the set
// is loaded, so that they are read as the fields read them, errors alike.
//
// The indexes of a large catalogue lie beyond the caches: a row's codes are
// filed while the next row is read, their slots fetched meanwhile (in row
// order still, so the first row of a code wins).
class TvxModuleCatalogue::Catalogue::Filer final : public data::RowObserver {
public:
  Filer(LoadScratch& scratch, CodeIndex& byCode, CodeIndex& byWindow)
      : scratch_(scratch), byCode_(byCode), byWindow_(byWindow) {}

  // The first row left to the fields; -1 when there is none.
  int32_t LeftFrom() const { return leftFrom_; }
  // Once the load is over: the codes of the last row read are filed.
  void Finish() { FilePending(); }

  // The guess is taken up to a quarter million rows: a document of a few
  // huge values must not have tables made (and filled) for millions; a
  // larger catalogue grows its tables as it comes.
  void ExpectRows(size_t rows) override {
    constexpr size_t kTrustedRows = size_t{1} << 18;
    byCode_.Reserve(std::min(rows, kTrustedRows));
    byWindow_.Reserve(std::min(rows, kTrustedRows));
  }

  // A large catalogue is read by two threads, the login waiting on it.
  bool SplitsLargeLoads() const override { return true; }

  void Columns(const std::vector<data::FieldDef>& defs) override {
    // As RecordSet::FindField finds them: the first of the name, in any case.
    auto find = [&defs](std::string_view name) {
      for (size_t i = 0; i < defs.size(); ++i)
        if (sys::SameText(defs[i].Name, name))
          return Column{static_cast<int>(i), defs[i].DataType(), CodeReadsFromText(defs[i].DataType())};
      return Column{};
    };
    moduleCode_ = find("moduleCode");
    windowCode_ = find("windowCode");
    bsModule_ = find("bsModule");
    libName_ = find("libName");
    right_ = find("moduleRight");
    // A library name in a column of another type names the file its field
    // gives, which only the field knows.
    if (libName_.Index >= 0 && libName_.Type != data::FieldType::String)
      leftFrom_ = 0;
  }

  void Row(int row, const data::LoadedRow& values) override {
    if (leftFrom_ >= 0)
      return;
    int32_t code = 0, window = 0, bsModule = 0;
    if (!Code(values, moduleCode_, code) || !Code(values, windowCode_, window) ||
        !Code(values, bsModule_, bsModule)) {
      FilePending();
      leftFrom_ = row;
      return;
    }
    byCode_.Prefetch(code);
    byWindow_.Prefetch(window);
    FilePending();
    pending_ = {code, window, row};
    if (right_.Index >= 0 && !values.Text(right_.Index).empty())
      scratch_.FileLibrary(libName_.Index >= 0 ? values.Text(libName_.Index) : std::string_view());
  }

private:
  struct Column {
    int Index = -1;  // -1: the column is missing
    data::FieldType Type = data::FieldType::String;
    bool ReadsFromText = true;  // a code may be read from the stored text
  };
  // A missing column and a null read as 0, as the field reads them.
  static bool Code(const data::LoadedRow& values, const Column& column, int32_t& value) {
    if (column.Index < 0) {
      value = 0;
      return true;
    }
    const std::string_view text = values.Text(column.Index);
    if (text.empty() && values.IsNull(column.Index)) {
      value = 0;
      return true;
    }
    return column.ReadsFromText && ReadPlainCode(text, value);
  }

  void FilePending() {
    if (pending_.Row < 0)
      return;
    byCode_.Insert(pending_.Code, pending_.Row);
    byWindow_.Insert(pending_.Window, pending_.Row);
    pending_.Row = -1;
  }

  LoadScratch& scratch_;
  CodeIndex &byCode_, &byWindow_;
  Column moduleCode_, windowCode_, bsModule_, libName_, right_;
  struct {
    int32_t Code = 0, Window = 0, Row = -1;  // Row -1: none
  } pending_;
  int32_t leftFrom_ = -1;
};

TvxModuleCatalogue::Catalogue::Catalogue(sys::TMemoryStream& master, TvxCompress& compress, LoadScratch& scratch,
                                         std::vector<std::string>& files) {
  scratch.Clear();
  Filer filer(scratch, byCode, byWindow);
  compress.DecompressToDataSet(rows_, master, filer);
  filer.Finish();
  fields_ = {rows_.FindField("moduleCode"), rows_.FindField("windowCode"), rows_.FindField("bsModule"),
             rows_.FindField("moduleCaption"), rows_.FindField("libName"), rows_.FindField("moduleRight"),
             rows_.FindField("classCode"), rows_.FindField("defFunc"), rows_.FindField("defRight")};
  const auto count = static_cast<int32_t>(rows_.RecordCount());
  // The rows left to the fields: every code first, then the libraries, as
  // a load that read no row itself would (so the first error is the same).
  const int32_t leftFrom = filer.LeftFrom() < 0 ? count : filer.LeftFrom();
  for (int32_t row = leftFrom; row < count; ++row) {
    rows_.SetRecNo(row + 1);
    const int32_t code = Number(fields_.ModuleCode);
    const int32_t window = Number(fields_.WindowCode);
    static_cast<void>(Number(fields_.BsModule));  // a value that is no number fails the load, not a later lookup
    byCode.Insert(code, row);
    byWindow.Insert(window, row);
  }
  for (int32_t row = leftFrom; row < count; ++row) {
    rows_.SetRecNo(row + 1);
    if (fields_.Right && !fields_.Right->Text().empty())
      scratch.FileLibrary(Text(fields_.LibName));
  }

  slots_ = std::make_unique<std::atomic<const Built*>[]>(static_cast<size_t>(count));
  files.reserve(files.size() + scratch.stems.Size());
  for (size_t i = 0; i < scratch.stems.Size(); ++i)
    files.push_back(ListedFile(scratch.stems[i]));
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
    : updateDir_(std::move(instanceDir) / "csUpdate"), keys_(std::move(keys)), scratch_(std::make_unique<LoadScratch>()) {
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
    // One inflater and one scratch, whose memory serves the next login reply too.
    std::lock_guard loading(loadLock_);
    next = std::make_shared<const Catalogue>(master, compress_, *scratch_, files);  // raises on a bad stream: the old one stays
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
