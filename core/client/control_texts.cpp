/*
 * Turns the line lists of the control texts into server settings, credentials, added-server
 * records and window requests; each reader gives nothing when too few lines arrive. Numeric fields
 * go through ReadPort or StrToIntDef, so a bad number falls back to a default instead of refusing
 * the text. The show queue owns its entries through unique_ptr, so a pointer from NextToOpen stays
 * valid until Remove or Clear drops that entry.
 */
#include "core/client/control_texts.h"

#include <algorithm>

#include "platform/base/numbers.h"

namespace {

// Unparsed text or a value outside 0..65535 gives fallback: "70000" with fallback 5150 gives 5150,
// while "0" is kept.
uint16_t ReadPort(const std::string& text, uint16_t fallback) {
  const int value = sys::StrToIntDef(text, fallback);
  return value >= 0 && value <= 65535 ? static_cast<uint16_t>(value) : fallback;
}

} // namespace

std::optional<TvxServerSettings> ReadServerSettings(const sys::TStringList& l) {
  if (l.Count() < 5)
    return std::nullopt;
  return TvxServerSettings{l[0], sys::StrToIntDef(l[1], 1) != 0, ReadPort(l[2], 5150), ReadPort(l[3], 21), l[4]};
}

std::optional<TvxCredentials> ReadCredentials(const sys::TStringList& l) {
  if (l.Count() < 3)
    return std::nullopt;
  // A TAB would shift the columns of the login text that modules read.
  for (int i = 0; i < 3; ++i)
    if (l[i].find('\t') != std::string::npos)
      return std::nullopt;
  return TvxCredentials{l[0], l[1], l[2]};
}

std::optional<TvxHostMgr::TvxHostInfo> ReadAddedServer(const sys::TStringList& l) {
  if (l.Count() < 5)
    return std::nullopt;
  return TvxHostMgr::TvxHostInfo{l[0], ReadPort(l[1], 5150), l[2], ReadPort(l[3], 21), l[4]};
}

std::optional<TvxShowInfo> ReadShowRequest(const sys::TStringList& l) {
  if (l.Count() < 4)
    return std::nullopt;
  TvxShowInfo info;
  info.ModuleCode = sys::StrToIntDef(l[0], 0);
  // A zero, negative or unparsed code refuses the whole request.
  if (info.ModuleCode <= 0)
    return std::nullopt;
  info.Param = l[1];
  info.Modal = sys::StrToIntDef(l[2], 0) != 0;
  info.Edit = sys::StrToIntDef(l[3], 0) != 0;
  return info;
}

bool TvxShowQueue::Add(const TvxShowInfo& info) {
  // Waiting and Opened are left out of the comparison, so a request equal to one being opened now
  // is still refused.
  for (const auto& queued : entries_)
    if (queued->ModuleCode == info.ModuleCode && queued->Param == info.Param && queued->Modal == info.Modal &&
        queued->Edit == info.Edit)
      return false;
  entries_.push_back(std::make_unique<TvxShowInfo>(info));
  return true;
}

TvxShowInfo* TvxShowQueue::NextToOpen() {
  for (auto& entry : entries_)
    if (!entry->Opened && !entry->Waiting)
      return entry.get();
  return nullptr;
}

void TvxShowQueue::RetryWaiting() {
  for (auto& entry : entries_)
    entry->Waiting = false;
}

void TvxShowQueue::Remove(const TvxShowInfo* entry) {
  // Matching by address means a pointer no longer queued removes nothing.
  std::erase_if(entries_, [entry](const auto& queued) { return queued.get() == entry; });
}
