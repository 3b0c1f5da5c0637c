// The script host's session: named variables and the operations a page's
// script performs on component objects (create, call, get, put, release).
// It knows nothing of the script's text, so that another front end (a
// browser bridge) can drive the same operations.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com.h"

namespace scripthost {

// What an operation gave: a value, or a failure with the code, the name of
// what failed (the class's ProgID for an exception) and a text.
struct Outcome {
  com::HRESULT hr = com::S_OK;
  std::string source;
  std::string text;
  com::Variant value;

  bool Failed() const { return com::FAILED(hr); }
};

class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // A new object of a class named by ProgID or "{CLSID}".
  Outcome Create(std::string_view class_name);
  // OBJ.Member(ARGS): a method or a property get (as scripts ask); args in reading order.
  Outcome Call(com::IDispatch* object, std::string_view member, std::vector<com::Variant> args);
  Outcome Get(com::IDispatch* object, std::string_view member);
  Outcome Put(com::IDispatch* object, std::string_view member, com::Variant value);

  void Set(const std::string& name, com::Variant value);
  // nullptr when there is no such variable.
  const com::Variant* Find(const std::string& name) const;
  // Drops the variable and the reference it holds; false when there was none.
  bool Release(const std::string& name);
  // Drops every variable.
  void Clear();

 private:
  Outcome Invoke(com::IDispatch* object, std::string_view member, com::WORD flags, std::vector<com::Variant> args);

  std::map<std::string, com::Variant> variables_;
};

// The text of a failure code that comes without error information.
std::string DescribeFailure(com::HRESULT hr);

}  // namespace scripthost
