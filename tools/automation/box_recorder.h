// Tests: message boxes are recorded instead of shown, answered with OK.
#pragma once

#include <string>
#include <vector>

#include "platform/vcl/forms.h"

class BoxRecorder {
 public:
  BoxRecorder()
      : previous_(vcl::SetMessageBoxHandler([this](const vcl::MessageBoxRequest& r) {
          texts.push_back(r.Text);
          return vcl::IDOK;
        })) {}
  ~BoxRecorder() { vcl::SetMessageBoxHandler(previous_); }
  BoxRecorder(const BoxRecorder&) = delete;
  BoxRecorder& operator=(const BoxRecorder&) = delete;

  std::vector<std::string> texts;

 private:
  vcl::MessageBoxHandler previous_;
};
