// Numbers on the plots read the same under a locale with a decimal comma:
// "." everywhere, as in the files.

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "PlotFixture.h"
#include "plot/Plot.h"

namespace quellora {

namespace {

// A German locale built into a private folder (none is installed here), and
// switched on for the process while an instance lives.
class GermanNumbers : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    folder = std::make_unique<QTemporaryDir>();
    missing = buildLocale(folder->path());
    if (!missing.empty())
      folder.reset();
  }
  static void TearDownTestSuite() { folder.reset(); }

  // Builds de_DE.UTF-8 into Dir; empty when it can be entered, else why not.
  // localedef leaves an empty folder behind when the locale sources are
  // missing, so only entering the locale tells it worked.
  static std::string buildLocale(const QString& dir) {
    const QString localedef = QStandardPaths::findExecutable("localedef");
    if (localedef.isEmpty())
      return "localedef is not installed";
    QProcess build;
    build.setProcessChannelMode(QProcess::MergedChannels);
    build.start(localedef, {"-i", "de_DE", "-f", "UTF-8", dir + "/de_DE.UTF-8"});
    if (!build.waitForFinished(60000))
      return "localedef did not finish within a minute";
    // localedef warns (and exits 1) about harmless details of the source.
    const QString said = QString::fromLocal8Bit(build.readAll()).trimmed();
    if (canEnter(dir.toStdString()))
      return {};
    std::string why = "localedef built no de_DE.UTF-8 that can be entered (the package locales "
                      "holds its sources)";
    if (!said.isEmpty())
      why += ": " + said.left(300).toStdString();
    return why;
  }

  // Whether de_DE.UTF-8 loads from Dir; the process's locale is put back.
  // (newlocale would do without switching, but leaks its search path.)
  static bool canEnter(const std::string& dir) {
    const std::string old = std::getenv("LOCPATH") ? std::getenv("LOCPATH") : "";
    const std::string before = std::setlocale(LC_ALL, nullptr);
    setenv("LOCPATH", dir.c_str(), 1);
    const bool loaded = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    std::setlocale(LC_ALL, before.c_str());
    if (old.empty())
      unsetenv("LOCPATH");
    else
      setenv("LOCPATH", old.c_str(), 1);
    return loaded;
  }

  void SetUp() override {
    if (!folder)
      GTEST_SKIP() << missing;
    m_previous = std::setlocale(LC_ALL, nullptr);
    m_oldLocPath = std::getenv("LOCPATH") ? std::getenv("LOCPATH") : "";
    setenv("LOCPATH", folder->path().toLocal8Bit().constData(), 1);
  }
  void TearDown() override {
    leave();
    if (m_oldLocPath.empty())
      unsetenv("LOCPATH");
    else
      setenv("LOCPATH", m_oldLocPath.c_str(), 1);
  }

  bool enter() { return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr; }
  void leave() {
    if (!m_previous.empty())
      std::setlocale(LC_ALL, m_previous.c_str());
  }

  static std::string printed(double v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", v);
    return buffer;
  }

  static inline std::unique_ptr<QTemporaryDir> folder;
  static inline std::string missing;
  std::string m_previous;
  std::string m_oldLocPath;
};

// A plot whose value labels need decimals.
QImage paintedPlot() {
  Plot plot;
  plot.resize(300, 160);
  plot.valueAxis().setScale(40.0);
  plot.valueAxis().setPos(-1.25);
  plot.paint();
  return plot.bitmap().canvas().copy();
}

} // namespace

TEST_F(GermanNumbers, ValueLabelsKeepThePoint) {
  ASSERT_TRUE(enter());
  ASSERT_EQ(printed(1.5), "1,5") << "the locale did not switch";
  const std::pair<double, const char*> cases[] = {
      {1.5, "1.5"},   {-2.25, "-2.25"}, {0.125, "0.13"},
      {1000, "1000"}, {-0.001, "0"},    {12.5, "12.5"},
  };
  for (const auto& [value, label] : cases)
    EXPECT_EQ(formatValueLabel(value), label) << value;
}

TEST_F(GermanNumbers, APlotPaintsTheSamePixelsAsUnderC) {
  const QImage plain = paintedPlot();
  ASSERT_TRUE(enter());
  EXPECT_TRUE(paintedPlot() == plain);
  EXPECT_EQ(formatValueLabel(0.5), "0.5");
}

} // namespace quellora
