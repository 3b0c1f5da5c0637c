// kwbs-script: creates component objects by ProgID and calls them by name,
// as a page's script does. See host.h for the answers and statement.h for the
// language.
//
//   kwbs-script [--register LIB] [--unregister LIB] [--set NAME=VALUE]
//               [--set-file NAME=FILE] [--verbose] [--stay] [SCRIPT | -]
//
// --set-file gives NAME the text of FILE's first line: a password stays off
// the command line, where every user of the machine could read it.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/base/debug_output.h"
#include "platform/vcl/forms.h"
#include "scripthost/host.h"

namespace {

using namespace scripthost;

constexpr const char* kUsage =
    "usage: kwbs-script [--register LIB] [--unregister LIB] [--set NAME=VALUE] [--set-file NAME=FILE] [--verbose]\n"
    "                   [--stay] [SCRIPT | -]\n";

void WriteLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);  // a reader at the other end of a pipe waits for each answer
}

struct Options {
  std::vector<std::pair<bool, std::string>> registrations;  // (register, library)
  std::vector<std::string> assignments;  // NAME=VALUE
  std::vector<std::string> file_assignments;  // NAME=FILE
  bool verbose = false;
  bool stay = false;
  std::string script;  // "" or "-": standard input
  bool has_script = false;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto next = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string value;
    if (arg == "--register" || arg == "--unregister") {
      if (!next(value)) return false;
      options.registrations.emplace_back(arg == "--register", value);
    } else if (arg == "--set") {
      if (!next(value)) return false;
      options.assignments.push_back(value);
    } else if (arg == "--set-file") {
      if (!next(value)) return false;
      options.file_assignments.push_back(value);
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--stay") {
      options.stay = true;
    } else if (arg == "-" || !arg.starts_with("-")) {
      if (options.has_script) return false;
      options.script = arg;
      options.has_script = true;
    } else {
      return false;
    }
  }
  return true;
}

// Message boxes of the objects: shown on a real display; without one written
// to stderr and answered with the default (first) button.
void ShowBoxesOnStderrWhenOffscreen() {
  if (QGuiApplication::platformName() != "offscreen") return;
  vcl::SetMessageBoxHandler([](const vcl::MessageBoxRequest& box) {
    std::fprintf(stderr, "box %s: %s\n", box.Caption.c_str(), box.Text.c_str());
    switch (box.Flags & 0xF) {
      case vcl::MB_ABORTRETRYIGNORE: return vcl::IDABORT;
      case vcl::MB_YESNOCANCEL:
      case vcl::MB_YESNO: return vcl::IDYES;
      case vcl::MB_RETRYCANCEL: return vcl::IDRETRY;
      default: return vcl::IDOK;
    }
  });
}

int signal_pipe[2] = {-1, -1};
void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t written = ::write(signal_pipe[1], &byte, 1);
}

// SIGINT and SIGTERM become a byte in a pipe, kept until Stay reads it; taken
// from the start, so that a signal during the script is not lost.
bool CatchStopSignals() {
  if (::pipe2(signal_pipe, O_CLOEXEC) != 0) return false;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  return true;
}

// Runs the loop until SIGINT or SIGTERM.
void Stay() {
  if (signal_pipe[0] < 0) return;
  QSocketNotifier notifier(signal_pipe[0], QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
}

// Standard input, a line at a time, with the Qt loop running between lines.
class InputReader {
 public:
  explicit InputReader(Host& host) : host_(host), notifier_(STDIN_FILENO, QSocketNotifier::Read) {
    QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { Read(); });
  }
  int Run() {
    QCoreApplication::exec();
    return status_;
  }

 private:
  void Read() {
    char buffer[65536];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    notifier_.setEnabled(false);  // no reading inside a statement's own loop
    if (n > 0) {
      Take(std::string_view(buffer, static_cast<std::size_t>(n)));
    } else {
      if (status_ == kStatusOk && (!pending_.empty() || overlong_)) Line();  // a last line without newline
      done_ = true;
    }
    if (done_) {
      QCoreApplication::exit(0);
      return;
    }
    notifier_.setEnabled(true);
  }
  void Take(std::string_view data) {
    while (!data.empty() && !done_) {
      const std::size_t end = data.find('\n');
      const std::string_view part = data.substr(0, end);
      if (pending_.size() + part.size() > kMaxLineLength) {
        overlong_ = true;  // kept no further; reported when the line ends
        pending_.clear();
      } else if (!overlong_) {
        pending_.append(part);
      }
      if (end == std::string_view::npos) return;
      data.remove_prefix(end + 1);
      Line();
    }
  }
  void Line() {
    ++number_;
    if (overlong_) {
      WriteLine("error line " + std::to_string(number_) + " col 1: line longer than 1 MiB");
      status_ = kStatusSyntax;
    } else {
      status_ = host_.RunLine(pending_, number_);
    }
    pending_.clear();
    overlong_ = false;
    if (status_ != kStatusOk) done_ = true;
  }

  Host& host_;
  QSocketNotifier notifier_;
  std::string pending_;
  bool overlong_ = false;
  bool done_ = false;
  int number_ = 0;
  int status_ = kStatusOk;
};

// NAME=FILE as NAME="first line of FILE"; false (and a line on stderr) when
// the file cannot be read.
bool SetVariableFromFile(Host& host, const std::string& assignment) {
  const std::size_t equals = assignment.find('=');
  const std::string file = equals == std::string::npos ? std::string() : assignment.substr(equals + 1);
  std::ifstream in(file, std::ios::binary);
  std::string line;
  if (file.empty() || !in || (!std::getline(in, line) && !in.eof())) {
    std::fprintf(stderr, "kwbs-script: --set-file %s: cannot read the file\n", assignment.c_str());
    return false;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const std::u16string text = QString::fromStdString(line).toStdU16String();
  return host.SetVariable(assignment.substr(0, equals) + "=" + QuoteText(text));
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs(kUsage, stderr);
    return kStatusSyntax;
  }
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (options.stay && !CatchStopSignals()) {
    std::perror("kwbs-script: --stay");
    return kStatusSyntax;
  }
  QApplication application(argc, argv);
  ShowBoxesOnStderrWhenOffscreen();
  if (!options.verbose) sys::SetDebugSink([](std::string_view) {});

  com::CoInitializeEx(nullptr, com::COINIT_APARTMENTTHREADED);
  int status = kStatusOk;
  {
    Host host(WriteLine);
    for (const auto& [do_register, library] : options.registrations) {
      const std::string path = std::filesystem::absolute(library).lexically_normal().string();
      com::SetErrorInfo(0, nullptr);
      const com::HRESULT hr =
          do_register ? com::RegisterServerLibrary(path) : com::UnregisterServerLibrary(path);
      if (com::FAILED(hr)) {
        Outcome outcome;
        com::ComPtr<com::IErrorInfo> info;
        com::Bstr text;
        if (com::GetErrorInfo(0, info.Put()) == com::S_OK) info->GetDescription(text.Put());
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
        WriteLine(std::string("error ") + code + " " + path + ": " +
                  (text.Length() ? text.Utf8() : DescribeFailure(hr)));
        status = kStatusFailed;
        break;
      }
    }
    for (const std::string& assignment : options.assignments)
      if (status == kStatusOk && !host.SetVariable(assignment)) status = kStatusSyntax;
    for (const std::string& assignment : options.file_assignments)
      if (status == kStatusOk && !SetVariableFromFile(host, assignment)) status = kStatusSyntax;

    const bool read_input = options.has_script ? options.script == "-" : options.registrations.empty();
    if (status == kStatusOk && options.has_script && options.script != "-") {
      std::ifstream file(options.script, std::ios::binary);
      if (!file) {
        std::fprintf(stderr, "kwbs-script: cannot read %s\n", options.script.c_str());
        status = kStatusSyntax;
      } else {
        std::ostringstream text;
        text << file.rdbuf();
        status = host.RunScript(text.str());
      }
    } else if (status == kStatusOk && read_input) {
      InputReader reader(host);
      status = reader.Run();
    }
    if (status == kStatusOk && options.stay) Stay();
    host.session().Clear();
  }
  com::CoUninitialize();
  return status;
}
