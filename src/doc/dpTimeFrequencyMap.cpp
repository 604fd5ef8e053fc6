#include "doc/dpTimeFrequencyMap.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <numbers>
#include <thread>

#include "curve/Curve.h"
#include "doc/dpDocument.h"
#include "doc/dpRenderFile.h"

namespace quellora {

namespace {

// The section gains of a row are multiplied rather than their logarithms
// added: one logarithm per row instead of one per section. The product's
// binary exponent is taken out every few sections, so that it cannot leave
// the range of a double however many sections there are.
constexpr int SectionsPerRescale = 4;
// Levels below this count as silence (a notch exactly on a row).
constexpr float FloorDb = -400.0f;
// A thread takes at least this many computed columns.
constexpr int MinColumnsPerThread = 8;
// The copies of the document the threads read hold at most this many bytes
// of nodes together.
constexpr std::size_t MaxCopyBytes = 128u << 20;

// The terms of one section's squared magnitude as a polynomial in
// phi = sin²(pi f / rate), written as magnitudeResponse evaluates them.
struct TSectionTerms {
  double N0, N1, N2; // numerator: N0 - N1 phi + N2 phi²
  double D0, D1, D2; // denominator
  const double* Phi; // phi of each row at the section's rate
};

TSectionTerms TermsOf(const CoefSet& C, const double* Phi) {
  const double b0 = C.b0, b1 = C.b1, b2 = C.b2, a1 = C.a1, a2 = C.a2;
  const double SumB = b0 + b1 + b2;
  const double SumA = 1.0 + a1 + a2;
  return {SumB * SumB, 4.0 * (b0 * b1 + 4.0 * b0 * b2 + b1 * b2), 16.0 * b0 * b2,
          SumA * SumA, 4.0 * (a1 + 4.0 * a2 + a1 * a2),           16.0 * a2,
          Phi};
}

// log10 of the squared magnitude, 0 where the numerator or the denominator
// is not positive (as magnitudeResponse).
double SectionLog(const TSectionTerms& T, int Row) {
  const double P = T.Phi[Row], P2 = P * P;
  const double N = T.N0 - T.N1 * P + T.N2 * P2;
  const double D = T.D0 - T.D1 * P + T.D2 * P2;
  return D > 0.0 && N > 0.0 ? std::log10(N) - std::log10(D) : 0.0;
}

// phi of every row at the rates the sections run at (one table per rate).
class TPhiTables {
public:
  TPhiTables(const std::vector<double>& RowFrequencies) : FFrequencies(RowFrequencies) {}

  const double* For(float Rate) {
    for (const auto& [R, Table] : FTables)
      if (R == Rate)
        return Table.data();
    std::vector<double> Table(FFrequencies.size());
    for (std::size_t I = 0; I < Table.size(); ++I) {
      const double Sn = std::sin(std::numbers::pi * FFrequencies[I] / Rate);
      Table[I] = Sn * Sn;
    }
    FTables.emplace_back(Rate, std::move(Table));
    return FTables.back().second.data();
  }

private:
  const std::vector<double>& FFrequencies;
  std::vector<std::pair<float, std::vector<double>>> FTables;
};

// log10 of the product of every section's squared magnitude at Row; the
// sum of their logarithms where some section's ratio leaves the range of a
// double.
double ChainLog(const std::vector<TSectionTerms>& Terms, int Row) {
  double Product = 1.0;
  long Exponent = 0;
  for (std::size_t K = 0; K < Terms.size(); ++K) {
    const TSectionTerms& T = Terms[K];
    const double P = T.Phi[Row], P2 = P * P;
    const double N = T.N0 - T.N1 * P + T.N2 * P2;
    const double D = T.D0 - T.D1 * P + T.D2 * P2;
    Product *= D > 0.0 && N > 0.0 ? N / D : 1.0;
    if ((K + 1) % SectionsPerRescale == 0) {
      if (!std::isnormal(Product))
        break;
      int E = 0;
      Product = std::frexp(Product, &E);
      Exponent += E;
    }
  }
  if (std::isnormal(Product))
    return (std::log(Product) + static_cast<double>(Exponent) * std::numbers::ln2) *
           std::numbers::log10e;
  double Sum = 0.0;
  for (const TSectionTerms& T : Terms)
    Sum += SectionLog(T, Row);
  return Sum;
}

float LevelOf(double Db) {
  if (std::isnan(Db))
    return FloorDb;
  return static_cast<float>(std::clamp(Db, static_cast<double>(FloorDb), 1.0e30));
}

// The computed indices of a length-N axis at Stride: 0, Stride, ... and N - 1.
std::vector<int> ComputedIndices(int N, int Stride) {
  std::vector<int> Result;
  for (int I = 0; I < N; I += Stride)
    Result.push_back(I);
  if (N > 0 && Result.back() != N - 1)
    Result.push_back(N - 1);
  return Result;
}

// Fills the entries between computed ones by linear interpolation; Get and
// Set address entry I of the axis.
template <class Get, class Set> void Interpolate(const std::vector<int>& Computed, Get G, Set S) {
  for (std::size_t K = 0; K + 1 < Computed.size(); ++K) {
    const int A = Computed[K], B = Computed[K + 1];
    const float VA = G(A), VB = G(B);
    for (int I = A + 1; I < B; ++I)
      S(I, VA + (VB - VA) * static_cast<float>(I - A) / static_cast<float>(B - A));
  }
}

struct TMapJob {
  TMapJob(const TdDocument& D, const TdMapRequest& R, std::vector<int> C, std::vector<int> Rs,
          TdMapImage& I)
      : Doc(D), Request(R), Columns(std::move(C)), Rows(std::move(Rs)), Image(I) {}

  const TdDocument& Doc;
  const TdMapRequest& Request;
  std::vector<double> Frequencies; // of each row
  std::vector<double> SourceDb;    // the source colour's level at each row
  std::vector<int> Columns;        // computed columns
  std::vector<int> Rows;           // computed rows
  TdMapImage& Image;
  std::atomic<bool> Cancelled{false};
  std::exception_ptr Error; // the first failure of a thread
  std::mutex ErrorLock;

  bool Stopped() const {
    return Cancelled.load(std::memory_order_relaxed) ||
           (Request.Cancel && Request.Cancel->load(std::memory_order_relaxed));
  }

  // Computes the columns Columns[First..Last) reading Source's curves; a
  // failure stops every thread and is kept for the caller.
  void Run(const TdDocument& Source, std::size_t First, std::size_t Last) {
    try {
      RunColumns(Source, First, Last);
    } catch (...) {
      Fail();
    }
  }

  // Keeps the exception being handled and stops every thread.
  void Fail() {
    const std::lock_guard Guard(ErrorLock);
    if (!Error)
      Error = std::current_exception();
    Cancelled = true;
  }

  void RunColumns(const TdDocument& Source, std::size_t First, std::size_t Last) {
    TPhiTables Phi(Frequencies);
    std::vector<TSectionTerms> Terms;
    double Previous = 0.0;
    for (std::size_t K = First; K < Last; ++K) {
      if (Stopped()) {
        Cancelled = true;
        return;
      }
      const int C = Columns[K];
      const double Time = Request.Times[static_cast<std::size_t>(C)];
      // Columns in time order walk each curve once; any other order starts
      // every read afresh.
      const bool Onward = K > First && Time >= Previous && std::isfinite(Time);
      Previous = Time;
      const ChainResponse Response =
          chainResponseAt(Source.Filters(), Source.AmpFilter(), Time, WindowCursor,
                          Onward ? CursorStart::Continue : CursorStart::Reset);
      Terms.clear();
      for (const SectionResponse& S : Response.filters)
        Terms.push_back(TermsOf(S.coefs, Phi.For(S.sampleRate)));
      const double amplitude = amplitudeLevelDb(Response.amplitude);
      float* Out = Image.Column(C);
      for (const int R : Rows)
        Out[R] = LevelOf(10.0 * ChainLog(Terms, R) + amplitude + SourceDb[R]);
      Interpolate(
          Rows, [Out](int R) { return Out[R]; }, [Out](int R, float V) { Out[R] = V; });
    }
  }
};

std::size_t NodeBytes(const TdDocument& Doc) {
  std::size_t Nodes = static_cast<std::size_t>(Doc.AmpCurve().count());
  for (const auto& filter : Doc.Filters())
    for (int K = 0; K < 3; ++K)
      Nodes += static_cast<std::size_t>(filter->curve(K).count());
  return Nodes * sizeof(CurveNode);
}

// One thread per core (or as asked), each with at least a few columns, and
// no more copies of the document than fit in MaxCopyBytes.
int ThreadCount(const TdMapRequest& Request, std::size_t Columns, const TdDocument& Doc) {
  int Threads =
      Request.Threads > 0 ? Request.Threads : static_cast<int>(std::thread::hardware_concurrency());
  Threads = std::max(Threads, 1);
  const auto ByWork = static_cast<int>(Columns / MinColumnsPerThread);
  const auto ByMemory = static_cast<int>(
      std::min<std::size_t>(MaxCopyBytes / std::max<std::size_t>(NodeBytes(Doc), 1), 1 << 16));
  return std::clamp(std::min(ByWork, ByMemory + 1), 1, Threads);
}

} // namespace

double TdMapFrequencies::Frequency(int Row) const {
  return Low * std::pow(High / Low, (Rows - Row - 0.5) / Rows);
}

double TdMapFrequencies::RowOf(double F) const {
  return Rows - 0.5 - Rows * std::log(F / Low) / std::log(High / Low);
}

TdMapFrequencies MapFrequencies(int Rows, double SampleRate) {
  TdMapFrequencies Axis;
  Axis.Rows = Rows;
  Axis.High = std::min(MapHighestFrequency, SampleRate / 2.0);
  if (!(Axis.High > Axis.Low))
    Axis.High = Axis.Low * 2.0;
  return Axis;
}

double MapSampleRate(const TdDocument& Doc) {
  return Doc.FilterCount() > 0 ? Doc.filter(0).sampleRate() : RenderSampleRate;
}

std::optional<float> TdMapImage::Max() const {
  std::optional<float> Result;
  for (const float V : Db)
    if (std::isfinite(V) && (!Result || V > *Result))
      Result = V;
  return Result;
}

std::optional<TdMapImage> ComputeFrequencyMap(const TdDocument& Doc, const TdMapRequest& Request) {
  TdMapImage Image;
  Image.Columns = static_cast<int>(Request.Times.size());
  Image.Rows = std::max(Request.Rows, 0);
  Image.Db.assign(static_cast<std::size_t>(Image.Columns) * static_cast<std::size_t>(Image.Rows),
                  FloorDb);
  if (Image.Columns == 0 || Image.Rows == 0)
    return Image;

  const int Stride = std::max(Request.Stride, 1);
  TMapJob Job(Doc, Request, ComputedIndices(Image.Columns, Stride),
              ComputedIndices(Image.Rows, Stride), Image);
  const TdMapFrequencies Axis = MapFrequencies(Image.Rows, MapSampleRate(Doc));
  const auto Rate = static_cast<float>(MapSampleRate(Doc));
  for (int R = 0; R < Image.Rows; ++R) {
    Job.Frequencies.push_back(Axis.Frequency(R));
    Job.SourceDb.push_back(sourceLevelDb(Doc.Source().color, Axis.Frequency(R), Rate));
  }

  const std::size_t Count = Job.Columns.size();
  const int Threads = ThreadCount(Request, Count, Doc);
  // The calling thread reads Doc itself, every other thread a copy it makes
  // first: copying reads only the nodes, which nobody writes meanwhile,
  // while reading Doc moves only its curves' cursors.
  {
    std::vector<std::jthread> Workers;
    for (int T = 1; T < Threads; ++T)
      Workers.emplace_back([&Job, &Doc, T, Threads, Count] {
        std::unique_ptr<TdDocument> Copy;
        try {
          Copy = Doc.Clone();
        } catch (...) {
          Job.Fail();
          return;
        }
        Job.Run(*Copy, Count * T / Threads, Count * (T + 1) / Threads);
      });
    Job.Run(Doc, 0, Count / Threads);
  }
  if (Job.Error)
    std::rethrow_exception(Job.Error);
  if (Job.Cancelled)
    return std::nullopt;
  for (std::size_t K = 0; K + 1 < Job.Columns.size(); ++K) {
    const int A = Job.Columns[K], B = Job.Columns[K + 1];
    for (int C = A + 1; C < B; ++C) {
      const float W = static_cast<float>(C - A) / static_cast<float>(B - A);
      const float* CA = Image.Column(A);
      const float* CB = Image.Column(B);
      float* Out = Image.Column(C);
      for (int R = 0; R < Image.Rows; ++R)
        Out[R] = CA[R] + (CB[R] - CA[R]) * W;
    }
  }
  return Image;
}

} // namespace quellora
