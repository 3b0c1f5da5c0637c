#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  // Widgets need a QApplication; without a display the offscreen platform
  // keeps the tests runnable anywhere.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
