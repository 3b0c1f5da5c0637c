/*
 * Runs script lines against a COM session and reports the result of each statement as one line
 * through the output callback. Lines go through ParseLine into statements. Run dispatches each
 * statement: ObjectOf resolves the target variable, Evaluate turns literal and variable values
 * into variants, and Perform makes the property get or method call through session_. Failures are
 * formatted by SyntaxFailure or Failed, and the first failure stops the run with its status.
 * Values are printed by FormatVariant, and wait statements spin the Qt event loop through
 * RunMessageLoop.
 */
#include "scripthost/host.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>

#include "platform/base/text.h"

namespace scripthost {

using namespace com;

Host::Host(Output output) : output_(std::move(output)) {}

int Host::RunLine(std::string_view line, int number) {
  ParsedLine parsed = ParseLine(line);
  if (parsed.error) return SyntaxFailure(number, parsed.error->column, parsed.error->what);
  // A line without a statement, such as a comment, returns ok and writes no answer.
  return parsed.statement ? Run(*parsed.statement, number) : kStatusOk;
}

int Host::RunScript(std::string_view text) {
  std::vector<std::pair<int, Statement>> statements;
  int number = 0;
  while (!text.empty() || number == 0) {
    ++number;
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ParsedLine parsed = ParseLine(line);
    if (parsed.error) return SyntaxFailure(number, parsed.error->column, parsed.error->what);
    if (parsed.statement) statements.emplace_back(number, std::move(*parsed.statement));
    if (text.empty()) break;
  }
  // Statements run only after every line has parsed, so a syntax error anywhere means nothing
  // runs. Answers written before a failing statement stay written.
  for (const auto& [line, statement] : statements)
    if (const int status = Run(statement, line); status != kStatusOk) return status;
  return kStatusOk;
}

int Host::Run(const Statement& s, int number) {
  switch (s.kind) {
    case Statement::Kind::Create: {
      Outcome outcome = session_.Create(s.class_name);
      if (outcome.Failed()) return Failed(outcome);
      session_.Set(s.name, std::move(outcome.value));
      break;
    }
    // These four share one path. Put evaluates its value first and stores it through session_.Put.
    // The others go through Perform, where target.call chooses between a method call and a
    // property get. Only Keep stores the result, under s.name; Call and Get answer just "ok".
    case Statement::Kind::Keep:
    case Statement::Kind::Call:
    case Statement::Kind::Get:
    case Statement::Kind::Put: {
      IDispatch* object = nullptr;
      if (!ObjectOf(s.target, number, object)) return kStatusFailed;
      bool ok = true;
      Outcome outcome;
      if (s.kind == Statement::Kind::Put) {
        Variant value;
        if (!Evaluate(*s.value, number, value)) return kStatusFailed;
        outcome = session_.Put(object, s.target.member, std::move(value));
      } else {
        outcome = Perform(object, s.target, number, ok);
        // ok is false when an argument failed to evaluate; Evaluate has already written that error
        // line.
        if (!ok) return kStatusFailed;
      }
      if (outcome.Failed()) return Failed(outcome, s.target);
      if (s.kind == Statement::Kind::Keep) session_.Set(s.name, std::move(outcome.value));
      break;
    }
    // Print answers "= VALUE" in place of "ok". It either evaluates a plain value or gets the
    // value from a member read or call.
    case Statement::Kind::Print: {
      Variant value;
      if (s.value) {
        if (!Evaluate(*s.value, number, value)) return kStatusFailed;
      } else {
        IDispatch* object = nullptr;
        if (!ObjectOf(s.target, number, object)) return kStatusFailed;
        bool ok = true;
        Outcome outcome = Perform(object, s.target, number, ok);
        if (!ok) return kStatusFailed;
        if (outcome.Failed()) return Failed(outcome, s.target);
        value = std::move(outcome.value);
      }
      output_("= " + FormatVariant(value));
      return kStatusOk;
    }
    case Statement::Kind::Wait:
      RunMessageLoop(s.milliseconds);
      break;
    case Statement::Kind::Release:
      // The column is fixed at 9 because "release " is 8 characters long, so the name starts at
      // column 9.
      if (!session_.Release(s.name)) {
        output_("error line " + std::to_string(number) + " col 9: no variable '" + s.name + "'");
        return kStatusFailed;
      }
      break;
  }
  output_("ok");
  return kStatusOk;
}

// Borrows the parser to check the name: "release NAME" must parse back to exactly NAME. A keyword
// such as "var" or a name with extra characters is refused. Without '=', the whole text is taken
// as the name and the same check refuses it.
bool Host::SetVariable(std::string_view assignment) {
  const std::size_t equals = assignment.find('=');
  const std::string name(assignment.substr(0, equals));
  SyntaxError error;
  const ParsedLine as_name = ParseLine("release " + name);  // the rules of a variable's name
  if (equals == std::string_view::npos || !as_name.statement || as_name.statement->name != name) {
    output_("error --set " + std::string(assignment) + ": expected NAME=VALUE");
    return false;
  }
  const auto value = ParseValue(assignment.substr(equals + 1), &error);
  Variant variant;
  // Only literals are allowed, so "x=y" is refused with "expected a value". That is also why the
  // Evaluate call below cannot fail and its result is not checked.
  if (!value || value->kind == Value::Kind::Variable) {
    output_("error --set " + name + ": " + (value ? "expected a value" : error.what));
    return false;
  }
  Evaluate(*value, 0, variant);
  session_.Set(name, std::move(variant));
  return true;
}

int Host::SyntaxFailure(int number, int column, const std::string& what) {
  output_("error line " + std::to_string(number) + " col " + std::to_string(column) + ": " + what);
  return kStatusSyntax;
}

int Host::Failed(Outcome outcome, const Target& target) {
  // An exception names its class; any other failure the object and member called.
  if (outcome.hr != DISP_E_EXCEPTION) outcome.source = target.object + "." + target.member;
  return Failed(outcome);
}

int Host::Failed(const Outcome& outcome) {
  char code[16];
  // Eight uppercase hex digits, for example "error 0x80020003 p.Serial: member not found".
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(outcome.hr));
  output_(std::string("error ") + code + " " + outcome.source + ": " + outcome.text);
  return kStatusFailed;
}

bool Host::Evaluate(const Value& value, int number, Variant& out) {
  switch (value.kind) {
    case Value::Kind::Text:
      out = Variant();
      out.vt = VT_BSTR;
      out.bstrVal = SysAllocStringLen(value.text.data(), static_cast<UINT>(value.text.size()));
      return true;
    case Value::Kind::Integer: out = Variant::Int(value.integer); return true;
    case Value::Kind::Real: out = Variant::Real(value.real); return true;
    case Value::Kind::Bool: out = Variant::Bool(value.boolean); return true;
    case Value::Kind::Null: out = Variant::Null(); return true;
    case Value::Kind::Variable:
      if (const Variant* found = session_.Find(value.name)) {
        out = *found;
        return true;
      }
      output_("error line " + std::to_string(number) + " col " + std::to_string(value.column) + ": no variable '" +
              value.name + "'");
      return false;
  }
  // Reached only for a kind not handled by the switch above.
  return false;
}

bool Host::ObjectOf(const Target& target, int number, IDispatch*& object) {
  const Variant* found = session_.Find(target.object);
  const std::string where = "error line " + std::to_string(number) + " col " + std::to_string(target.column) + ": ";
  if (!found) {
    output_(where + "no variable '" + target.object + "'");
    return false;
  }
  // A variable holding a non-object value, or a null dispatch pointer, is refused with the
  // target's column.
  if (found->vt != VT_DISPATCH || !found->pdispVal) {
    output_(where + "'" + target.object + "' is not an object");
    return false;
  }
  object = found->pdispVal;
  return true;
}

Outcome Host::Perform(IDispatch* object, const Target& target, int number, bool& ok) {
  ok = true;
  // The object is held for the call: a member may drop the variable that names it.
  ComPtr<IDispatch> hold(object);
  if (!target.call) return session_.Get(object, target.member);
  std::vector<Variant> args(target.args.size());
  for (std::size_t i = 0; i < target.args.size(); ++i)
    if (!Evaluate(target.args[i], number, args[i])) return ok = false, Outcome{};
  return session_.Call(object, target.member, std::move(args));
}

// Special types print in script syntax. Any other type is converted to a BSTR with
// VariantChangeType, and its type name is printed in brackets if that fails.
std::string FormatVariant(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY: return "empty";
    case VT_NULL: return "null";
    case VT_BOOL: return v.boolVal ? "true" : "false";
    case VT_BSTR: return QuoteText(BstrView(v.bstrVal));
    case VT_DISPATCH:
    // Both types read the same pointer member of the union; a null pointer prints as null.
    case VT_UNKNOWN: return v.punkVal ? "[object]" : "null";
    case VT_ERROR: {
      char code[24];
      std::snprintf(code, sizeof code, "[error 0x%08X]", static_cast<unsigned>(v.scode));
      return code;
    }
    default: break;
  }
  Variant text;
  if (FAILED(VariantChangeType(&text, &v, 0, VT_BSTR))) return "[" + VarTypeName(v.vt) + "]";
  std::string out = BstrToUtf8(text.bstrVal);
  const VARTYPE base = v.vt & ~VT_BYREF;
  // A real whose text has no '.', 'e' or 'n' gets ".0" appended, so 0 prints as "0.0" while "1.5"
  // and "nan" stay as they are. VT_BYREF is masked off so references to reals get the same
  // treatment.
  if ((base == VT_R4 || base == VT_R8) && out.find_first_of(".en") == std::string::npos) out += ".0";
  return out;
}

void RunMessageLoop(std::int64_t milliseconds) {
  if (!QCoreApplication::instance()) return;
  QEventLoop loop;
  // The timer quits the nested loop; until then the loop processes the application's pending
  // events.
  QTimer::singleShot(std::chrono::milliseconds(milliseconds), &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace scripthost
