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
    Folder = std::make_unique<QTemporaryDir>();
    Missing = BuildLocale(Folder->path());
    if (!Missing.empty())
      Folder.reset();
  }
  static void TearDownTestSuite() { Folder.reset(); }

  // Builds de_DE.UTF-8 into Dir; empty when it can be entered, else why not.
  // localedef leaves an empty folder behind when the locale sources are
  // missing, so only entering the locale tells it worked.
  static std::string BuildLocale(const QString& Dir) {
    const QString Localedef = QStandardPaths::findExecutable("localedef");
    if (Localedef.isEmpty())
      return "localedef is not installed";
    QProcess Build;
    Build.setProcessChannelMode(QProcess::MergedChannels);
    Build.start(Localedef, {"-i", "de_DE", "-f", "UTF-8", Dir + "/de_DE.UTF-8"});
    if (!Build.waitForFinished(60000))
      return "localedef did not finish within a minute";
    // localedef warns (and exits 1) about harmless details of the source.
    const QString Said = QString::fromLocal8Bit(Build.readAll()).trimmed();
    if (CanEnter(Dir.toStdString()))
      return {};
    std::string Why = "localedef built no de_DE.UTF-8 that can be entered (the package locales "
                      "holds its sources)";
    if (!Said.isEmpty())
      Why += ": " + Said.left(300).toStdString();
    return Why;
  }

  // Whether de_DE.UTF-8 loads from Dir; the process's locale is put back.
  // (newlocale would do without switching, but leaks its search path.)
  static bool CanEnter(const std::string& Dir) {
    const std::string Old = std::getenv("LOCPATH") ? std::getenv("LOCPATH") : "";
    const std::string Before = std::setlocale(LC_ALL, nullptr);
    setenv("LOCPATH", Dir.c_str(), 1);
    const bool Loaded = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    std::setlocale(LC_ALL, Before.c_str());
    if (Old.empty())
      unsetenv("LOCPATH");
    else
      setenv("LOCPATH", Old.c_str(), 1);
    return Loaded;
  }

  void SetUp() override {
    if (!Folder)
      GTEST_SKIP() << Missing;
    Previous = std::setlocale(LC_ALL, nullptr);
    OldLocPath = std::getenv("LOCPATH") ? std::getenv("LOCPATH") : "";
    setenv("LOCPATH", Folder->path().toLocal8Bit().constData(), 1);
  }
  void TearDown() override {
    Leave();
    if (OldLocPath.empty())
      unsetenv("LOCPATH");
    else
      setenv("LOCPATH", OldLocPath.c_str(), 1);
  }

  bool Enter() { return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr; }
  void Leave() {
    if (!Previous.empty())
      std::setlocale(LC_ALL, Previous.c_str());
  }

  static std::string Printed(double V) {
    char Buffer[32];
    std::snprintf(Buffer, sizeof Buffer, "%.1f", V);
    return Buffer;
  }

  static inline std::unique_ptr<QTemporaryDir> Folder;
  static inline std::string Missing;
  std::string Previous;
  std::string OldLocPath;
};

// A plot whose value labels need decimals.
QImage PaintedPlot() {
  Plot plot;
  plot.resize(300, 160);
  plot.valueAxis().setScale(40.0);
  plot.valueAxis().setPos(-1.25);
  plot.paint();
  return plot.bitmap().canvas().copy();
}

} // namespace

TEST_F(GermanNumbers, ValueLabelsKeepThePoint) {
  ASSERT_TRUE(Enter());
  ASSERT_EQ(Printed(1.5), "1,5") << "the locale did not switch";
  const std::pair<double, const char*> Cases[] = {
      {1.5, "1.5"},   {-2.25, "-2.25"}, {0.125, "0.13"},
      {1000, "1000"}, {-0.001, "0"},    {12.5, "12.5"},
  };
  for (const auto& [value, Label] : Cases)
    EXPECT_EQ(formatValueLabel(value), Label) << value;
}

TEST_F(GermanNumbers, APlotPaintsTheSamePixelsAsUnderC) {
  const QImage Plain = PaintedPlot();
  ASSERT_TRUE(Enter());
  EXPECT_TRUE(PaintedPlot() == Plain);
  EXPECT_EQ(formatValueLabel(0.5), "0.5");
}

} // namespace quellora
