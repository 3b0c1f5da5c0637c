/*
 * Prepares the environment before Qt starts. When DISPLAY is unset or empty, a private X display
 * is started and DISPLAY and QT_QPA_PLATFORM are pointed at it. When XDG_RUNTIME_DIR is not
 * absolute, the given folder is made owner-only and used instead. Static helpers then check
 * whether the screen can be grabbed and save a grab only when it shows more than one colour.
 */
#include "examples/demo/demo_session.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

#include "platform/base/environment.h"
#include "tests/support/x_display.h"

namespace fs = std::filesystem;

namespace demo {

DemoSession::DemoSession(const std::string& program, const fs::path& runtimeFolder) {
  if (const char* display = std::getenv("DISPLAY"); !display || !*display) {
    screen_ = std::make_unique<testsupport::XDisplay>();
    if (screen_->Available()) {
      ::setenv("DISPLAY", screen_->Name().c_str(), 1);
      ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else {
      std::printf("%s: no display and no Xvfb: nothing is pictured\n", program.c_str());
    }
  }
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); !xdg || *xdg != '/') {
    fs::create_directories(runtimeFolder);
    fs::permissions(runtimeFolder, fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtimeFolder.c_str(), 1);
    // The folder is passed to sys::SetEnvText as well as to setenv.
    sys::SetEnvText("XDG_RUNTIME_DIR", runtimeFolder.string());
  }
}

DemoSession::~DemoSession() = default;

bool DemoSession::CanPicture() {
  return QGuiApplication::platformName() != "offscreen" && QGuiApplication::primaryScreen() != nullptr;
}

bool DemoSession::SavePainted(const fs::path& file, QRect area) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen)
    return false;
  if (area.isNull())
    area = screen->geometry();
  const QImage picture = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
  if (picture.isNull())
    return false;
  // Checks every 8th pixel in both directions against the top-left one and stops at the first
  // difference. A 100×100 area gives 13×13 samples.
  const QRgb first = picture.pixel(0, 0);
  bool painted = false;
  for (int y = 0; y < picture.height() && !painted; y += 8)
    for (int x = 0; x < picture.width() && !painted; x += 8)
      painted = picture.pixel(x, y) != first;
  return painted && picture.save(QString::fromStdString(file.string()));
}

} // namespace demo
