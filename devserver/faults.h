// Misbehaviour on purpose, so that the core's framing, failover and
// reconnection are proven against a real peer. A rule names its kind and its
// scope (a connection, a kind of connection, an operation, the next N
// messages); random choices come from the rule's seed, so a run repeats.
//
//   split       replies written in pieces of `piece` bytes (0: random 1..16), `pause` ms apart
//   coalesce    `messages` replies held and written in one write (at most `delay` ms held)
//   stray       `text`/`hex` bytes written before a reply
//   delay       a reply written `delay` ms late
//   duplicate   a reply written twice
//   drop-request a request neither executed nor answered
//   drop-reply  a request executed, its reply not written
//   fail-block  a block request (500103, optionally only `block`) answered with a failure
//   list-raw    the file list's text replaced by `text`/`hex` (compressed unless "compressed": false)
//   block-raw   a block's bytes replaced by `text`/`hex`, as they stand
//   close-after the connection closed after `bytes` more bytes, or after the reply to `op`
//   reset       the connection reset (SO_LINGER 0) in place of the reply
//   half-close  the reply written, then shutdown(SHUT_WR)
//   silent      new connections accepted and never read
//   refuse      the listeners closed while the rule stands (connections refused)
#pragma once

#include <QJsonArray>
#include <QJsonObject>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace devserver {

enum class FaultKind {
  Split,
  Coalesce,
  Stray,
  Delay,
  Duplicate,
  DropRequest,
  DropReply,
  FailBlock,
  ListRaw,
  BlockRaw,
  CloseAfter,
  Reset,
  HalfClose,
  Silent,
  Refuse,
};

std::optional<FaultKind> FaultKindByName(std::string_view name);
const char* FaultKindName(FaultKind kind);

struct FaultRule {
  std::uint64_t Id = 0;
  FaultKind Kind = FaultKind::Split;
  // Scope.
  std::uint64_t Connection = 0;  // 0: any
  std::string ConnectionKind;    // "main", "file", or "" for any
  std::string Op;                // the request's or the message's operation; "" for any
  int Remaining = -1;            // applications left; -1 without end
  bool Now = false;              // reset, half-close, silent: also to the connections open now
  // Parameters.
  int Piece = 0;
  int PauseMs = 0;
  int Messages = 2;
  int DelayMs = 0;
  std::string Bytes;
  bool Compressed = true;
  std::int64_t AfterBytes = -1;
  std::int64_t Block = -1;
  std::uint32_t Seed = 1;
  std::uint64_t Applied = 0;  // how many times it was taken (the copy's random stream depends on it)

  // Random numbers for this application.
  std::mt19937 Random() const { return std::mt19937(Seed * 1000003u + static_cast<std::uint32_t>(Applied)); }
  bool Matches(std::uint64_t connection, std::string_view kind, std::string_view op, std::string_view op2) const;
  QJsonObject Describe() const;
};

class FaultTable {
 public:
  // Reads a rule from its JSON form (keys as above, plus "conn", "connkind",
  // "op", "count", "seed"); raises DevError for an unknown kind or key value.
  std::uint64_t Add(const QJsonObject& spec);
  void Clear() { rules_.clear(); }
  bool Remove(std::uint64_t id);
  bool Empty() const { return rules_.empty(); }
  bool Has(FaultKind kind) const;
  // The first rule of the kind in scope, as it is for this application; it
  // counts one application (and is gone after its last). A rule for one block
  // is in scope only for that block.
  std::optional<FaultRule> Take(FaultKind kind, std::uint64_t connection, std::string_view connection_kind,
                                std::string_view op, std::string_view op2 = {}, std::int64_t block = -1);
  const std::vector<FaultRule>& Rules() const { return rules_; }
  QJsonArray Describe() const;
  void SetDefaultSeed(std::uint32_t seed) { default_seed_ = seed; }

 private:
  std::vector<FaultRule> rules_;
  std::uint64_t next_id_ = 1;
  std::uint32_t default_seed_ = 1;
};

}  // namespace devserver
