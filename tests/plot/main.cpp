// Runs every plot test under a QApplication; without a display the offscreen
// platform renders into memory.
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void usePrivateRuntimeDir() {
  if (std::getenv("XDG_RUNTIME_DIR"))
    return;
  std::string dir = "/tmp/quellora-plot-test-XXXXXX";
  if (mkdtemp(dir.data()))
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
}

} // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  usePrivateRuntimeDir();
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
