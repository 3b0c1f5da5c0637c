/*
 * Reads fault rules from their JSON form into a table that the servers consult wherever a fault
 * can act. Add checks each key and fills defaults. Take finds the first rule of a kind in scope,
 * returns a copy and counts the use, dropping a counted rule after its last one. Describe gives
 * the rules as JSON, and one name table maps kinds to text both ways.
 */
#include "devserver/faults.h"

#include <sodium.h>

#include <array>
#include <utility>

#include "devserver/sqlite_db.h"

namespace devserver {

namespace {

// The one table for both name lookups; its size must equal the number of FaultKind values.
constexpr std::array<std::pair<FaultKind, const char*>, 15> kNames{{
    {FaultKind::Split, "split"},
    {FaultKind::Coalesce, "coalesce"},
    {FaultKind::Stray, "stray"},
    {FaultKind::Delay, "delay"},
    {FaultKind::Duplicate, "duplicate"},
    {FaultKind::DropRequest, "drop-request"},
    {FaultKind::DropReply, "drop-reply"},
    {FaultKind::FailBlock, "fail-block"},
    {FaultKind::ListRaw, "list-raw"},
    {FaultKind::BlockRaw, "block-raw"},
    {FaultKind::CloseAfter, "close-after"},
    {FaultKind::Reset, "reset"},
    {FaultKind::HalfClose, "half-close"},
    {FaultKind::Silent, "silent"},
    {FaultKind::Refuse, "refuse"},
}};

// A missing or non-string key gives an empty string.
std::string Text(const QJsonObject& spec, const char* key) { return spec.value(key).toString().toStdString(); }

// An absent key gives the fallback without a range check. A present key must be a number from min
// to 1e9, so with min 1 for count, "count": 0 is refused.
int Int(const QJsonObject& spec, const char* key, int fallback, int min = 0) {
  if (!spec.contains(key)) return fallback;
  const QJsonValue v = spec.value(key);
  if (!v.isDouble() || v.toDouble() < min || v.toDouble() > 1e9)
    throw DevError(std::string("fault: '") + key + "' must be a number from " + std::to_string(min));
  return v.toInt();
}

}  // namespace

std::optional<FaultKind> FaultKindByName(std::string_view name) {
  for (const auto& [kind, text] : kNames)
    if (name == text) return kind;
  return std::nullopt;
}

const char* FaultKindName(FaultKind kind) {
  for (const auto& [k, text] : kNames)
    if (k == kind) return text;
  // Returns "?" for a kind that kNames lacks.
  return "?";
}

// An empty or zero scope field matches anything. op matches either of the two operations given,
// such as the request's and the reply message's own.
bool FaultRule::Matches(std::uint64_t connection, std::string_view kind, std::string_view op,
                        std::string_view op2) const {
  if (Connection != 0 && Connection != connection) return false;
  if (!ConnectionKind.empty() && ConnectionKind != kind) return false;
  if (!Op.empty() && Op != op && Op != op2) return false;
  return true;
}

// The optional scope keys appear only when set, and count shows -1 for a rule without end.
QJsonObject FaultRule::Describe() const {
  QJsonObject o;
  o.insert("id", static_cast<qint64>(Id));
  o.insert("kind", FaultKindName(Kind));
  if (Connection) o.insert("conn", static_cast<qint64>(Connection));
  if (!ConnectionKind.empty()) o.insert("connkind", QString::fromStdString(ConnectionKind));
  if (!Op.empty()) o.insert("op", QString::fromStdString(Op));
  o.insert("count", Remaining);
  o.insert("applied", static_cast<qint64>(Applied));
  return o;
}

std::uint64_t FaultTable::Add(const QJsonObject& spec) {
  FaultRule rule;
  const std::string kind = Text(spec, "kind");
  const auto parsed = FaultKindByName(kind);
  // An absent kind reads as "" and fails here.
  if (!parsed) throw DevError("unknown fault kind '" + kind + "'");
  rule.Kind = *parsed;
  rule.Connection = static_cast<std::uint64_t>(Int(spec, "conn", 0));
  rule.ConnectionKind = Text(spec, "connkind");
  if (!rule.ConnectionKind.empty() && rule.ConnectionKind != "main" && rule.ConnectionKind != "file")
    throw DevError("fault: 'connkind' is main or file");
  // op may be a JSON number such as 103101; it is kept as its decimal text so it compares with the
  // string operations.
  rule.Op = spec.value("op").isDouble() ? std::to_string(spec.value("op").toInt()) : Text(spec, "op");
  // An absent count gives -1, a rule without end; a given count must be at least 1.
  rule.Remaining = Int(spec, "count", -1, 1);
  rule.Now = spec.value("now").toBool();
  rule.Piece = Int(spec, "piece", 0);
  rule.PauseMs = Int(spec, "pause", 0);
  rule.Messages = Int(spec, "messages", 2, 1);
  // Coalesce holds replies at most 1000 ms by default; other kinds default to no delay.
  rule.DelayMs = Int(spec, "delay", rule.Kind == FaultKind::Coalesce ? 1000 : 0);
  // Compressed stays true unless the key is present and false.
  rule.Compressed = !spec.contains("compressed") || spec.value("compressed").toBool();
  // -1 marks bytes and block as not given, and Take treats a block of -1 as any block.
  rule.AfterBytes = spec.contains("bytes") ? Int(spec, "bytes", 0) : -1;
  rule.Block = spec.contains("block") ? Int(spec, "block", 0) : -1;
  rule.Seed = spec.contains("seed") ? static_cast<std::uint32_t>(Int(spec, "seed", 0)) : default_seed_;
  if (spec.contains("hex")) {
    const std::string hex = Text(spec, "hex");
    std::string bytes(hex.size() / 2, '\0');
    size_t length = 0;
    // Each byte takes two hex digits, so the length check refuses an odd-length text and any text
    // that sodium_hex2bin stops reading early.
    if (sodium_hex2bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), hex.c_str(), hex.size(),
                       nullptr, &length, nullptr) != 0 || length * 2 != hex.size())
      throw DevError("fault: 'hex' is not hexadecimal");
    rule.Bytes = bytes;
  } else if (spec.contains("text")) {
    rule.Bytes = Text(spec, "text");
  } else if (rule.Kind == FaultKind::Stray) {
    rule.Bytes = "stray bytes <vxerp";  // a broken beginning of a head too
  }
  // Ids only grow from 1 and Clear does not reset them, so removing an old id cannot hit a newer
  // rule.
  rule.Id = next_id_++;
  rules_.push_back(std::move(rule));
  return rules_.back().Id;
}

bool FaultTable::Remove(std::uint64_t id) {
  for (auto it = rules_.begin(); it != rules_.end(); ++it)
    if (it->Id == id) {
      rules_.erase(it);
      return true;
    }
  return false;
}

bool FaultTable::Has(FaultKind kind) const {
  for (const FaultRule& r : rules_)
    if (r.Kind == kind) return true;
  return false;
}

std::optional<FaultRule> FaultTable::Take(FaultKind kind, std::uint64_t connection,
                                          std::string_view connection_kind, std::string_view op,
                                          std::string_view op2, std::int64_t block) {
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    if (it->Kind != kind || !it->Matches(connection, connection_kind, op, op2)) continue;
    // A rule for one block passes only when the caller's block equals it; a caller's -1 matches
    // only rules without a block.
    if (it->Block >= 0 && it->Block != block) continue;
    // The copy is made before Applied is raised, so its Random() is seeded by the earlier uses:
    // the first use draws from Seed * 1000003 + 0.
    FaultRule taken = *it;
    ++it->Applied;
    // A rule with Remaining -1 stays. With count 2, the first take leaves 1 and the second erases
    // it, and the erased iterator is not used again.
    if (it->Remaining > 0 && --it->Remaining == 0) rules_.erase(it);
    return taken;
  }
  return std::nullopt;
}

QJsonArray FaultTable::Describe() const {
  QJsonArray all;
  for (const FaultRule& r : rules_) all.append(r.Describe());
  return all;
}

}  // namespace devserver
