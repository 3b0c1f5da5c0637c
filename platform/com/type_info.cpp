#include "platform/com/type_info.h"

#include <array>
#include <unordered_map>

#include "platform/base/text.h"
#include "platform/com/error_info.h"

namespace com {
namespace {

char16_t FoldAscii(char16_t c) { return c >= 'a' && c <= 'z' ? static_cast<char16_t>(c - 'a' + 'A') : c; }

struct FoldedHash {
  using is_transparent = void;
  std::size_t operator()(std::u16string_view name) const {
    std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a over the folded units
    for (char16_t c : name) hash = (hash ^ FoldAscii(c)) * 0x100000001b3ull;
    return static_cast<std::size_t>(hash);
  }
};
struct FoldedEqual {
  using is_transparent = void;
  bool operator()(std::u16string_view a, std::u16string_view b) const {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
  }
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
    if (count_ > kInline) heap_.resize(count_);
    for (std::size_t i = 0; i < count_; ++i) VariantInit(&data()[i]);
  }
  ~Arguments() {
    for (std::size_t i = 0; i < count_; ++i) VariantClear(&data()[i]);
  }
  VARIANT* data() { return count_ > kInline ? heap_.data() : inline_.data(); }

 private:
  static constexpr std::size_t kInline = 8;
  std::size_t count_;
  std::array<VARIANT, kInline> inline_;
  std::vector<VARIANT> heap_;
};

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
  std::unordered_map<std::u16string, DISPID, FoldedHash, FoldedEqual> by_name;
  std::unordered_map<DISPID, std::array<const MemberDescription*, 3>> by_id;
};

InterfaceDescription::InterfaceDescription(std::string name, const IID& iid, std::string source,
                                           std::vector<MemberDescription> members)
    : name_(std::move(name)),
      iid_(iid),
      source_(std::move(source)),
      members_(std::move(members)),
      index_(std::make_unique<Index>()) {
  index_->by_name.reserve(members_.size());
  index_->by_id.reserve(members_.size());
  for (const MemberDescription& m : members_) {
    index_->by_name.emplace(sys::Utf8ToUtf16(m.name), m.dispid);
    index_->by_id[m.dispid][KindIndex(m.kind)] = &m;
  }
}

InterfaceDescription::~InterfaceDescription() = default;

DISPID InterfaceDescription::IdOfName(std::u16string_view name) const {
  const auto found = index_->by_name.find(name);
  return found == index_->by_name.end() ? DISPID_UNKNOWN : found->second;
}

const MemberDescription* InterfaceDescription::Find(DISPID id, InvokeKind kind) const {
  const auto found = index_->by_id.find(id);
  return found == index_->by_id.end() ? nullptr : found->second[KindIndex(kind)];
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
  const auto found = index_->by_id.find(id);
  if (found == index_->by_id.end()) return DISP_E_MEMBERNOTFOUND;
  const MemberDescription* member = nullptr;
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    member = found->second[2];
    if (!member) return DISP_E_MEMBERNOTFOUND;
    if (params->cNamedArgs != 1 || !params->rgdispidNamedArgs ||
        params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
      return DISP_E_PARAMNOTOPTIONAL;
  } else {
    if ((flags & DISPATCH_METHOD) && found->second[0]) member = found->second[0];
    else if ((flags & DISPATCH_PROPERTYGET) && found->second[1]) member = found->second[1];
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
      hr = type == VT_VARIANT ? VariantCopyInd(&args.data()[i], &source)
                              : VariantChangeType(&args.data()[i], &source, 0, type);
      if (FAILED(hr)) {
        if (arg_error) *arg_error = position;
        return hr;
      }
    }
    if (result) VariantClear(result);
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
