// The script host: runs statements against a session and answers each with
// one line: "ok", "= VALUE", "error 0xXXXXXXXX SOURCE: TEXT" for a failed
// operation, or "error line L col C: WHAT" for a line it cannot run.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "scripthost/session.h"
#include "scripthost/statement.h"

namespace scripthost {

// Exit statuses of a run.
constexpr int kStatusOk = 0;
constexpr int kStatusFailed = 1;  // a failed operation ends the run, as a page script stops
constexpr int kStatusSyntax = 2;

class Host {
 public:
  using Output = std::function<void(std::string_view line)>;
  explicit Host(Output output);

  Session& session() { return session_; }

  // Parses and runs one line (number counts from 1): a status.
  int RunLine(std::string_view line, int number);
  // A whole script: every line is parsed before any runs; then the lines run
  // until one fails.
  int RunScript(std::string_view text);
  int Run(const Statement& statement, int number);
  // NAME=VALUE; false (and an error line) when it does not parse.
  bool SetVariable(std::string_view assignment);

 private:
  int SyntaxFailure(int number, int column, const std::string& what);
  int Failed(const Outcome& outcome);
  int Failed(Outcome outcome, const Target& target);
  // The value as a variant; false (and an error line) for a missing variable.
  bool Evaluate(const Value& value, int number, com::Variant& out);
  bool ObjectOf(const Target& target, int number, com::IDispatch*& object);
  Outcome Perform(com::IDispatch* object, const Target& target, int number, bool& ok);

  Output output_;
  Session session_;
};

// A variant as the host prints it (in the language's value syntax where there is one).
std::string FormatVariant(const com::VARIANT& value);
// Runs the Qt loop for that long (returns at once without a Qt application).
void RunMessageLoop(std::int64_t milliseconds);

}  // namespace scripthost
