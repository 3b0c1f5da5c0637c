// What kw-road and kw-im set up before their first window: a screen to take
// pictures on, and one runtime folder shared with the processes they start.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <QRect>

namespace testsupport {
class XDisplay;
}

namespace demo {

class DemoSession {
public:
  // Make it before the Qt application. On a display ($DISPLAY) pictures are
  // taken there; without one an Xvfb screen of its own is started, and
  // DISPLAY and QT_QPA_PLATFORM=xcb are set for this program and every
  // program it starts. The windows of this program and of the programs it
  // starts find each other in one runtime folder: $XDG_RUNTIME_DIR when it
  // is an absolute path, else runtimeFolder (made, owner only).
  DemoSession(const std::string& program, const std::filesystem::path& runtimeFolder);
  ~DemoSession();
  DemoSession(const DemoSession&) = delete;
  DemoSession& operator=(const DemoSession&) = delete;

  // Whether the screen can be pictured (once the Qt application exists).
  static bool CanPicture();
  // Saves the screen, or area of it, to file; false when nothing is painted
  // there yet (one colour over the whole area) or it cannot be written.
  static bool SavePainted(const std::filesystem::path& file, QRect area = {});

private:
  std::unique_ptr<testsupport::XDisplay> screen_;
};

} // namespace demo
