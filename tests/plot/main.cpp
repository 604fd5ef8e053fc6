// Runs every plot test under a QApplication; without a display the offscreen
// platform renders into memory.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void UsePrivateRuntimeDir() {
  if (std::getenv("XDG_RUNTIME_DIR"))
    return;
  std::string Dir = "/tmp/quellora-plot-test-XXXXXX";
  if (mkdtemp(Dir.data()))
    setenv("XDG_RUNTIME_DIR", Dir.c_str(), 1);
}

} // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  UsePrivateRuntimeDir();
  ::testing::InitGoogleTest(&argc, argv);
  QApplication App(argc, argv);
  return RUN_ALL_TESTS();
}
