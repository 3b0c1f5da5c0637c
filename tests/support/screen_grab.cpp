// kw_test_screen_grab <picture.png>: saves the whole screen of the display it
// is started on (Qt's platform from the environment, xcb under Xvfb), as the
// demo does, for tests that look at another process's windows.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2 || !QGuiApplication::primaryScreen()) {
    std::fprintf(stderr, "kw_test_screen_grab: picture.png (and a screen)\n");
    return 2;
  }
  return QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
