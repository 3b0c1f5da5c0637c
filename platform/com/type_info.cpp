#include "platform/com/type_info.h"

#include <array>
#include <unordered_map>

#include "platform/base/text.h"
#include "platform/com/error_info.h"

namespace com {
namespace {

// Member names by ASCII case-insensitive hash in an open-addressing table of
// 32-byte slots, at most three quarters full. A folded ASCII name of up to 16
// characters (nearly every member name) lives in its slot, so a lookup reads
// one cache line whatever the interface's size; longer names live in one
// buffer beside the table.
class NameTable {
 public:
  void Build(const std::vector<MemberDescription>& members) {
    std::size_t capacity = 16;
    while (capacity * 3 < 4 * members.size()) capacity *= 2;
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    for (const MemberDescription& m : members) {
      const std::u16string name = sys::Utf8ToUtf16(m.name);
      const std::uint32_t hash = Hash(name);
      std::size_t i = hash & mask_;
      for (; slots_[i].length; i = (i + 1) & mask_)
        if (slots_[i].hash == hash && Equal(slots_[i], name)) break;  // get and put share a name
      if (slots_[i].length) continue;
      Slot& slot = slots_[i];
      slot.hash = hash;
      slot.id = m.dispid;
      slot.length = static_cast<std::uint32_t>(name.size());
      if (FitsInline(name)) {
        for (std::size_t k = 0; k < name.size(); ++k) slot.text[k] = static_cast<char>(Fold(name[k]));
      } else {
        slot.offset = static_cast<std::uint32_t>(long_names_.size());
        for (char16_t c : name) long_names_.push_back(Fold(c));
      }
    }
  }
  DISPID Find(std::u16string_view name) const {
    if (name.empty() || slots_.empty()) return DISPID_UNKNOWN;
    const std::uint32_t hash = Hash(name);
    for (std::size_t i = hash & mask_; slots_[i].length; i = (i + 1) & mask_)
      if (slots_[i].hash == hash && Equal(slots_[i], name)) return slots_[i].id;
    return DISPID_UNKNOWN;
  }

 private:
  static constexpr std::size_t kInlineLength = 16;
  struct alignas(32) Slot {
    std::uint32_t hash = 0;
    DISPID id = DISPID_UNKNOWN;
    std::uint32_t length = 0;  // 0: empty
    std::uint32_t offset = 0;  // into long_names_, for a name not kept in `text`
    char text[kInlineLength] = {};
  };
  static_assert(sizeof(Slot) == 32);

  static bool FitsInline(std::u16string_view name) {
    if (name.size() > kInlineLength) return false;
    for (char16_t c : name)
      if (c >= 0x80) return false;
    return true;
  }
  static char16_t Fold(char16_t c) { return c >= 'a' && c <= 'z' ? static_cast<char16_t>(c - 'a' + 'A') : c; }
  static std::uint32_t Hash(std::u16string_view name) {
    std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a over the folded units
    for (char16_t c : name) hash = (hash ^ Fold(c)) * 0x100000001b3ull;
    return static_cast<std::uint32_t>(hash ^ hash >> 32);
  }
  bool Equal(const Slot& slot, std::u16string_view name) const {
    if (slot.length != name.size()) return false;
    if (FitsInline(name)) {  // equal names fold alike, so both are inline or neither
      for (std::size_t k = 0; k < name.size(); ++k)
        if (static_cast<char16_t>(static_cast<unsigned char>(slot.text[k])) != Fold(name[k])) return false;
      return true;
    }
    const char16_t* stored = long_names_.data() + slot.offset;
    for (std::size_t k = 0; k < name.size(); ++k)
      if (stored[k] != Fold(name[k])) return false;
    return true;
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::u16string long_names_;
};

int KindIndex(InvokeKind kind) {
  switch (kind) {
    case InvokeKind::Method: return 0;
    case InvokeKind::PropertyGet: return 1;
    default: return 2;
  }
}

// The converted arguments of one call, freed when it ends.
class Arguments {
 public:
  explicit Arguments(std::size_t count) : count_(count) {
    if (count_ > kInline) heap_.reset(new VARIANT[count_]);
    for (std::size_t i = 0; i < count_; ++i) VariantInit(&data()[i]);
  }
  ~Arguments() {
    for (std::size_t i = 0; i < count_; ++i)
      if (Owns(data()[i].vt)) VariantClear(&data()[i]);
  }
  static bool Owns(VARTYPE type) { return type == VT_BSTR || type == VT_DISPATCH || type == VT_UNKNOWN; }
  VARIANT* data() { return count_ > kInline ? heap_.get() : inline_.data(); }

 private:
  static constexpr std::size_t kInline = 8;
  std::size_t count_;
  std::array<VARIANT, kInline> inline_;
  std::unique_ptr<VARIANT[]> heap_;
};

// An argument whose type has the same bits as the parameter's (a 32-bit
// integer as VT_I4 or VT_INT, the same for the unsigned ones, VT_I2, VT_R8) is
// taken without conversion, what scripts pass most. Only the value's own bytes
// are copied: the caller has just written them, and reading the whole variant
// back would stall on its partly written bytes.
bool CopySameBits(const VARIANT& source, VARTYPE type, VARIANT& target) {
  const auto normal = [](VARTYPE t) -> VARTYPE {
    return t == VT_INT ? VARTYPE{VT_I4} : t == VT_UINT ? VARTYPE{VT_UI4} : t;
  };
  const VARTYPE kind = normal(source.vt);
  if (kind != normal(type)) return false;
  switch (kind) {
    case VT_I4:
    case VT_UI4: target.lVal = source.lVal; break;
    case VT_I2: target.iVal = source.iVal; break;
    case VT_R8: target.dblVal = source.dblVal; break;
    default: return false;
  }
  target.vt = type;
  return true;
}

void FillException(EXCEPINFO* exception, HRESULT code) {
  *exception = EXCEPINFO{};
  exception->scode = code;
  if (ComPtr<IErrorInfo> info = PeekErrorInfo()) {
    info->GetSource(&exception->bstrSource);
    info->GetDescription(&exception->bstrDescription);
    info->GetHelpFile(&exception->bstrHelpFile);
    info->GetHelpContext(&exception->dwHelpContext);
  }
}

}  // namespace

struct InterfaceDescription::Index {
  using Kinds = std::array<const MemberDescription*, 3>;
  NameTable by_name;
  // Members by dispid: a dense table when the dispids are small (they are
  // numbered from 1 in every interface), a map otherwise.
  std::vector<Kinds> dense;
  std::unordered_map<DISPID, Kinds> sparse;

  const Kinds* Find(DISPID id) const {
    if (id >= 0 && static_cast<std::size_t>(id) < dense.size())
      return dense[id][0] || dense[id][1] || dense[id][2] ? &dense[id] : nullptr;
    const auto found = sparse.find(id);
    return found == sparse.end() ? nullptr : &found->second;
  }
};

InterfaceDescription::InterfaceDescription(std::string name, const IID& iid, std::string source,
                                           std::vector<MemberDescription> members)
    : name_(std::move(name)),
      iid_(iid),
      source_(std::move(source)),
      members_(std::move(members)),
      index_(std::make_unique<Index>()) {
  index_->by_name.Build(members_);
  const std::size_t dense_limit = 4 * members_.size() + 64;
  for (const MemberDescription& m : members_) {
    if (m.dispid >= 0 && static_cast<std::size_t>(m.dispid) < dense_limit) {
      if (index_->dense.size() <= static_cast<std::size_t>(m.dispid)) index_->dense.resize(m.dispid + 1);
      index_->dense[m.dispid][KindIndex(m.kind)] = &m;
    } else {
      index_->sparse[m.dispid][KindIndex(m.kind)] = &m;
    }
  }
}

InterfaceDescription::~InterfaceDescription() = default;

DISPID InterfaceDescription::IdOfName(std::u16string_view name) const {
  return index_->by_name.Find(name);
}

const MemberDescription* InterfaceDescription::Find(DISPID id, InvokeKind kind) const {
  const Index::Kinds* found = index_->Find(id);
  return found ? (*found)[KindIndex(kind)] : nullptr;
}

HRESULT InterfaceDescription::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, DISPID* ids) const {
  if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (!names || !ids) return E_POINTER;
  if (count == 0) return S_OK;
  HRESULT hr = S_OK;
  ids[0] = names[0] ? IdOfName(names[0]) : DISPID_UNKNOWN;
  if (ids[0] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  for (UINT i = 1; i < count; ++i) {  // parameter names are not described
    ids[i] = DISPID_UNKNOWN;
    hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT InterfaceDescription::Invoke(void* iface, DISPID id, REFIID iid, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* arg_error) const {
  if (!(iid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  static DISPPARAMS no_params{};
  if (!params) params = &no_params;
  const Index::Kinds* found = index_->Find(id);
  if (!found) return DISP_E_MEMBERNOTFOUND;
  const MemberDescription* member = nullptr;
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    member = (*found)[2];
    if (!member) return DISP_E_MEMBERNOTFOUND;
    if (params->cNamedArgs != 1 || !params->rgdispidNamedArgs ||
        params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
      return DISP_E_PARAMNOTOPTIONAL;
  } else {
    if ((flags & DISPATCH_METHOD) && (*found)[0]) member = (*found)[0];
    else if ((flags & DISPATCH_PROPERTYGET) && (*found)[1]) member = (*found)[1];
    if (!member) return DISP_E_MEMBERNOTFOUND;
    if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
  }
  const std::size_t count = member->params.size();
  if (params->cArgs != count) return DISP_E_BADPARAMCOUNT;
  if (count && !params->rgvarg) return E_INVALIDARG;

  HRESULT hr = S_OK;
  try {
    Arguments args(count);
    for (std::size_t i = 0; i < count; ++i) {
      const UINT position = static_cast<UINT>(count - 1 - i);  // arguments come last first
      const VARIANT& source = params->rgvarg[position];
      const VARTYPE type = member->params[i];
      if (CopySameBits(source, type, args.data()[i])) continue;
      hr = type == VT_VARIANT ? VariantCopyInd(&args.data()[i], &source)
                              : VariantChangeType(&args.data()[i], &source, 0, type);
      if (FAILED(hr)) {
        if (arg_error) *arg_error = position;
        return hr;
      }
    }
    if (result && result->vt != VT_EMPTY) VariantClear(result);
    hr = member->call(*member, iface, args.data(), result);
  } catch (...) {  // no exception leaves an entry point
    hr = ReportException(source_, iid_);
  }
  if (FAILED(hr)) {
    if (exception) FillException(exception, hr);
    return DISP_E_EXCEPTION;
  }
  return S_OK;
}

}  // namespace com
