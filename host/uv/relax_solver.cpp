#include "host/uv/internal/relax_solver.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <mutex>
#include <memory>
#include <new>
#include <vector>

#include <Eigen/IterativeLinearSolvers>
#include <cholmod.h>

#include "host/core/workers.h"

namespace host {
namespace {

// Operations per factor entry from which the supernodal factorisation is used. Its supernodes pay
// for their dense kernels with an OpenMP region each: with LLVM's runtime (see the build) that is a
// function call and the supernodal numerics win from small islands on (CHOLMOD's own default, 40);
// GCC's runtime spends system calls on every region, and then the row-by-row factorisation is as
// fast or faster up to about 160 (measured on grid-like charts: pieces of some 40,000 vertices).
#if defined(PLENVORA_LLVM_OPENMP)
constexpr double kSupernodalSwitch = 40.0;
#else
constexpr double kSupernodalSwitch = 160.0;
#endif
constexpr double kGoodDissection = 60.0;  // operations per n^1.5 up to which a given order is kept

// CHOLMOD's settings and workspace. Starting one costs an allocation of workspace that grows with
// the largest system it has seen, and a layout relaxes one piece after another: each thread keeps
// the workspace of finished solvers for the next ones.
struct CholmodCommon {
  cholmod_common common{};

  CholmodCommon() { cholmod_start(&common); }
  CholmodCommon(const CholmodCommon&) = delete;
  CholmodCommon& operator=(const CholmodCommon&) = delete;
  ~CholmodCommon() { cholmod_finish(&common); }
};

constexpr std::size_t kSpareCommons = 2;

// CHOLMOD's supernodal kernels call the system BLAS, which may be OpenBLAS's serial build: it keeps
// global buffers and must not be entered by two threads at once. Pieces relaxed side by side take
// turns for their supernodal factorisations and solves; the simplicial ones, and all other work on
// a piece, run in parallel.
std::mutex& BlasTurn() {
  static std::mutex turn;
  return turn;
}

// A turn at the BLAS for a supernodal factor; nothing for a simplicial one.
std::unique_lock<std::mutex> BlasTurnFor(const cholmod_factor* factor) {
  std::unique_lock<std::mutex> lock(BlasTurn(), std::defer_lock);
  if (factor != nullptr && factor->is_super) lock.lock();
  return lock;
}

// Room for the numeric factors that pieces relaxed side by side hold at once. A factor starts
// only while it fits beside those held within the largest of them (or a floor under which factors
// are too small to count): side by side the factors then take no more memory than the largest
// takes alone when the pieces run one after another, whatever the number of threads. The rest of
// each piece's work stays parallel, and so do the factorisations of small pieces. The largest
// factor is judged afresh once none is held. Only when a factorisation runs changes; its result
// does not.
class FactorRoom {
 public:
  static FactorRoom& Get() {
    static FactorRoom room;
    return room;
  }
  void Enter(std::size_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    free_.wait(lock, [&] { return held_ == 0 || held_ + bytes <= std::max(largest_, kFloor); });
    held_ += bytes;
    largest_ = std::max(largest_, bytes);
  }
  void Leave(std::size_t bytes) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      held_ -= bytes;
      if (held_ == 0) largest_ = 0;
    }
    free_.notify_all();
  }

 private:
  static constexpr std::size_t kFloor = std::size_t{64} << 20;
  std::mutex mutex_;
  std::condition_variable free_;
  std::size_t held_ = 0;
  std::size_t largest_ = 0;
};

// The memory a numeric factorisation takes for its factor and its update workspace, from the analysis.
std::size_t NumericBytes(const cholmod_factor& factor) {
  if (factor.is_super) return (factor.xsize + factor.maxcsize) * sizeof(double) + 1;
  std::size_t entries = 0;
  const Int32* counts = static_cast<const Int32*>(factor.ColCount);
  for (std::size_t j = 0; counts != nullptr && j < factor.n; ++j) entries += static_cast<std::size_t>(counts[j]);
  return entries * (sizeof(double) + sizeof(Int32)) + 1;
}

std::vector<std::unique_ptr<CholmodCommon>>& SpareCommons() {
  thread_local std::vector<std::unique_ptr<CholmodCommon>> spares;
  return spares;
}

// Memory that CHOLMOD could not get is the caller's to report, not a matrix that cannot be factored.
void ThrowIfOutOfMemory(const cholmod_common& c) {
  if (c.status == CHOLMOD_OUT_OF_MEMORY) throw std::bad_alloc();
}

// The budget set by a scope, or below 0 for the default.
std::atomic<double> factorLimit{-1.0};
std::atomic<double> iterativeLimit{-1.0};
thread_local Int32 iterativeSolves = 0;

double ShareOfMemory(double share) {
  const std::size_t memory = GetPhysicalMemory();
  return memory == 0 ? std::numeric_limits<double>::infinity() : share * static_cast<double>(memory);
}

// A factor is taken directly while it fits in this share of the memory available at the time: the
// rest is left for the solve's vectors and for whatever else runs on the machine.
constexpr double kFactorShare = 0.75;

// The memory available, read again at most every 50 ms: every piece's factorisation asks, and the
// reading (the kernel's estimate, the control group's and the address space's limits) takes some
// 35 microseconds of file reads, more than factoring a small island; a reading that recent still
// tells whether a factor fits.
std::size_t RecentAvailableMemory() {
  using Clock = std::chrono::steady_clock;
  constexpr std::int64_t kFreshFor = std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(50)).count();
  static std::atomic<std::size_t> memory{0};
  static std::atomic<std::int64_t> readAt{std::numeric_limits<std::int64_t>::min()};
  const std::int64_t now = Clock::now().time_since_epoch().count();
  const std::int64_t last = readAt.load(std::memory_order_acquire);
  if (last == std::numeric_limits<std::int64_t>::min() || now - last > kFreshFor) {
    memory.store(GetAvailableMemory(), std::memory_order_relaxed);
    readAt.store(now, std::memory_order_release);
  }
  return memory.load(std::memory_order_relaxed);
}

double ShareOfAvailable(double share) {
  const std::size_t memory = RecentAvailableMemory();
  return memory == 0 ? ShareOfMemory(share) : share * static_cast<double>(memory);
}

// Bytes of an iterative solve: a copy of the lower triangle, the incomplete factor of the same
// pattern and its workspace, and the vectors of the iterations. The factor keeps the unknowns in
// their own order: a piece's vertices come ring by ring or row by row, a narrow band that an
// incomplete factor follows better (half the iterations on a dome) than a fill-reducing order.
double IterativeBytes(double entries, double unknowns) {
  return 3.0 * (sizeof(double) + sizeof(int)) * entries + 12.0 * sizeof(double) * unknowns;
}

// The iterations end at this residual, relative to the right-hand side; one that stops short of it
// is taken when it came within kIterativeAccepted.
constexpr double kIterativeTolerance = 1e-9;
constexpr double kIterativeAccepted = 1e-6;

}  // namespace

RelaxSolveBudget GetRelaxSolveBudget() {
  const double factor = factorLimit.load(), iterative = iterativeLimit.load();
  return {factor >= 0.0 ? factor : ShareOfAvailable(kFactorShare), iterative >= 0.0 ? iterative : ShareOfMemory(0.5)};
}

RelaxSolveBudgetScope::RelaxSolveBudgetScope(const RelaxSolveBudget& budget)
    : saved_{factorLimit.load(), iterativeLimit.load()} {
  factorLimit.store(std::max(budget.factorBytes, 0.0));
  iterativeLimit.store(std::max(budget.iterativeBytes, 0.0));
}

RelaxSolveBudgetScope::~RelaxSolveBudgetScope() {
  factorLimit.store(saved_.factorBytes);
  iterativeLimit.store(saved_.iterativeBytes);
}

Int32 TakeRelaxIterativeSolves() {
  const Int32 count = iterativeSolves;
  iterativeSolves = 0;
  return count;
}

struct RelaxSolver::IterativeSolve {
  using Matrix = Eigen::SparseMatrix<Float, Eigen::ColMajor, int>;
  Matrix lower;  // the free block's lower triangle
  Eigen::ConjugateGradient<Matrix, Eigen::Lower, Eigen::IncompleteCholesky<Float, Eigen::Lower, Eigen::NaturalOrdering<int>>>
      incomplete;
  Eigen::ConjugateGradient<Matrix, Eigen::Lower, Eigen::DiagonalPreconditioner<Float>> diagonal;
  bool useDiagonal = false;

  template <typename Solver>
  bool Run(const Solver& solver, const Eigen::MatrixXd& rhs, const Eigen::MatrixXd& guess, Eigen::MatrixXd* x) const {
    *x = solver.solveWithGuess(rhs, guess);
    if (!x->allFinite()) return false;
    if (solver.info() == Eigen::Success) return true;
    const Float residual = (lower.selfadjointView<Eigen::Lower>() * *x - rhs).norm();
    return residual <= kIterativeAccepted * rhs.norm();
  }
};

struct RelaxSolver::Factorisation {
  std::unique_ptr<CholmodCommon> owner;
  cholmod_common& common;
  cholmod_factor* factor = nullptr;

  Factorisation() : owner(Take()), common(owner->common) {
    common.print = 0;  // failures are results here, not console lines
    common.error_handler = nullptr;
    common.final_ll = 1;  // an LL' factor, so a free block that is not definite fails
    common.status = CHOLMOD_OK;
  }
  ~Factorisation() {
    Free();
    auto& spares = SpareCommons();
    if (spares.size() < kSpareCommons) spares.push_back(std::move(owner));
  }
  void Free() {
    if (factor != nullptr) cholmod_free_factor(&factor, &common);
    if (room > 0) FactorRoom::Get().Leave(room);
    room = 0;
  }
  // Takes room for the numeric factor once; a factor factored again keeps the room it has.
  void TakeRoom() {
    if (room == 0 && factor != nullptr) {
      room = NumericBytes(*factor);
      FactorRoom::Get().Enter(room);
    }
  }
  std::size_t room = 0;  // held in FactorRoom

 private:
  static std::unique_ptr<CholmodCommon> Take() {
    auto& spares = SpareCommons();
    if (spares.empty()) return std::make_unique<CholmodCommon>();
    std::unique_ptr<CholmodCommon> common = std::move(spares.back());
    spares.pop_back();
    return common;
  }
};

RelaxSolver::RelaxSolver() : factor_(std::make_unique<Factorisation>()) {}

bool RelaxSolver::StartIterative() {
  factor_->Free();
  factor_->common.status = CHOLMOD_OK;
  iterative_.reset();
  const Int32 n = static_cast<Int32>(freeUnknown_.size());
  const Int32 entries = static_cast<Int32>(freeRow_.size());
  if (IterativeBytes(entries, n) > GetRelaxSolveBudget().iterativeBytes) throw std::bad_alloc();
  auto solve = std::make_unique<IterativeSolve>();
  solve->lower = Eigen::Map<const IterativeSolve::Matrix>(n, n, entries, freeStart_.data(), freeRow_.data(),
                                                          freeValue_.data());
  solve->incomplete.setTolerance(kIterativeTolerance);
  solve->incomplete.compute(solve->lower);
  if (solve->incomplete.preconditioner().info() != Eigen::Success) {
    solve->useDiagonal = true;
    solve->diagonal.setTolerance(kIterativeTolerance);
    solve->diagonal.compute(solve->lower);
    if (solve->diagonal.info() != Eigen::Success) return false;
  }
  iterative_ = std::move(solve);
  return true;
}

RelaxSolver::~RelaxSolver() = default;

bool RelaxSolver::Split(const Eigen::SparseMatrix<Float>& q) {
  // Free positions follow the unknowns' order, so the rows of each free column stay ascending.
  Int32 freeCount = static_cast<Int32>(freeUnknown_.size());
  Int32 pinCount = size_ - freeCount;
  freeStart_.assign(static_cast<std::size_t>(freeCount) + 1, 0);
  freeRow_.clear();
  freeValue_.clear();
  freeRow_.reserve(static_cast<std::size_t>(q.nonZeros()) / 2 + static_cast<std::size_t>(freeCount));
  freeValue_.reserve(freeRow_.capacity());
  bool finite = true;
  for (Int32 f = 0; f < freeCount; ++f) {
    for (Eigen::SparseMatrix<Float>::InnerIterator it(q, freeUnknown_[f]); it; ++it) {
      Int32 r = freeIndex_[it.row()];
      if (r < f) continue;  // pinned, or the upper triangle
      finite = finite && std::isfinite(it.value());
      freeRow_.push_back(r);
      freeValue_.push_back(it.value());
    }
    freeStart_[f + 1] = static_cast<Int32>(freeRow_.size());
  }
  // The free rows of each pinned column (Q is symmetric), columns in the caller's pin order.
  std::vector<Int32> pinUnknown(static_cast<std::size_t>(pinCount));
  for (Int32 i = 0; i < size_; ++i) {
    if (pinIndex_[i] >= 0) pinUnknown[pinIndex_[i]] = i;
  }
  std::vector<Int32> inner;
  std::vector<Float> values;
  freePinned_.resize(freeCount, pinCount);
  for (Int32 k = 0; k < pinCount; ++k) {
    freePinned_.outerIndexPtr()[k] = static_cast<Int32>(inner.size());
    for (Eigen::SparseMatrix<Float>::InnerIterator it(q, pinUnknown[k]); it; ++it) {
      Int32 r = freeIndex_[it.row()];
      if (r < 0) continue;
      finite = finite && std::isfinite(it.value());
      inner.push_back(r);
      values.push_back(it.value());
    }
  }
  freePinned_.resizeNonZeros(static_cast<Eigen::Index>(inner.size()));
  freePinned_.outerIndexPtr()[pinCount] = static_cast<Int32>(inner.size());
  std::copy(inner.begin(), inner.end(), freePinned_.innerIndexPtr());
  std::copy(values.begin(), values.end(), freePinned_.valuePtr());
  return finite;
}

namespace {

// A CHOLMOD view of the free block (no copy).
cholmod_sparse FreeBlockView(std::vector<Int32>& start, std::vector<Int32>& row, std::vector<Float>& value) {
  cholmod_sparse a{};
  a.nrow = a.ncol = start.size() - 1;
  a.nzmax = row.size();
  a.p = start.data();
  a.i = row.data();
  a.x = value.data();
  a.stype = -1;  // lower triangle
  a.itype = CHOLMOD_INT;
  a.xtype = CHOLMOD_REAL;
  a.dtype = CHOLMOD_DOUBLE;
  a.sorted = 1;
  a.packed = 1;
  return a;
}

// CHOLMOD's supernodal numerics open OpenMP teams of a fixed size (whatever OMP_NUM_THREADS says)
// for every large supernode; on a busy machine waiting for those teams costs several times the
// work. While it lives, no parallel region of the calling thread gets more than one thread. The
// runtime is the one CHOLMOD was linked with, looked up by name; without one there is nothing to do.
class SerialOpenMp {
 public:
  SerialOpenMp() {
    get_ = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "omp_get_max_active_levels"));
    set_ = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (get_ == nullptr || set_ == nullptr) return;
    saved_ = get_();
    set_(0);
  }
  SerialOpenMp(const SerialOpenMp&) = delete;
  SerialOpenMp& operator=(const SerialOpenMp&) = delete;
  ~SerialOpenMp() {
    if (get_ != nullptr && set_ != nullptr) set_(saved_);
  }

 private:
  int (*get_)() = nullptr;
  void (*set_)(int) = nullptr;
  int saved_ = 1;
};

}  // namespace

bool RelaxSolver::Numeric() {
  cholmod_sparse a = FreeBlockView(freeStart_, freeRow_, freeValue_);
  cholmod_common& c = factor_->common;
  if (factor_->factor == nullptr) return false;
  factor_->TakeRoom();
  const std::unique_lock<std::mutex> turn = BlasTurnFor(factor_->factor);
  SerialOpenMp serial;
  cholmod_factorize(&a, factor_->factor, &c);
  ThrowIfOutOfMemory(c);
  return c.status == CHOLMOD_OK && factor_->factor->minor == freeUnknown_.size();
}

bool RelaxSolver::Factor(const Eigen::SparseMatrix<Float>& q, std::span<const Int32> pinned,
                         std::span<const Int32> order) {
  ready_ = false;
  factor_->Free();
  iterative_.reset();
  if (q.rows() != q.cols()) return false;
  size_ = static_cast<Int32>(q.rows());
  freeIndex_.assign(static_cast<std::size_t>(size_), 0);
  pinIndex_.assign(static_cast<std::size_t>(size_), -1);
  Int32 pinCount = 0;
  for (Int32 p : pinned) {
    if (p < 0 || p >= size_ || pinIndex_[p] >= 0) return false;
    pinIndex_[p] = pinCount++;
    freeIndex_[p] = -1;
  }
  freeUnknown_.clear();
  for (Int32 i = 0; i < size_; ++i) {
    if (freeIndex_[i] < 0) continue;
    freeIndex_[i] = static_cast<Int32>(freeUnknown_.size());
    freeUnknown_.push_back(i);
  }
  if (!order.empty() && order.size() != static_cast<std::size_t>(size_)) return false;
  if (!Split(q)) return false;
  if (release_ != nullptr) Eigen::SparseMatrix<Float>().swap(*release_);
  bool direct = true;
  if (!freeUnknown_.empty()) try {
    cholmod_sparse a = FreeBlockView(freeStart_, freeRow_, freeValue_);
    cholmod_common& c = factor_->common;
    SerialOpenMp serial;
    c.nmethods = 1;
    c.supernodal = CHOLMOD_AUTO;
    c.supernodal_switch = kSupernodalSwitch;
    // A given order is kept when it is good, or else unless minimum degree needs fewer operations:
    // a nested dissection pays off on large pieces, but on strongly curved ones it can cost several
    // times the fill.
    double flops = 0.0;
    if (!order.empty()) {
      std::vector<Int32> perm;
      perm.reserve(freeUnknown_.size());
      std::vector<bool> seen(static_cast<std::size_t>(size_), false);
      for (Int32 u : order) {
        if (u < 0 || u >= size_ || seen[u]) return false;
        seen[u] = true;
        if (freeIndex_[u] >= 0) perm.push_back(freeIndex_[u]);
      }
      c.method[0].ordering = CHOLMOD_GIVEN;
      factor_->factor = cholmod_analyze_p(&a, perm.data(), nullptr, 0, &c);
      ThrowIfOutOfMemory(c);
      if (factor_->factor != nullptr && c.status != CHOLMOD_OK) factor_->Free();
      flops = c.fl;
    }
    // A good dissection of a surface piece of n unknowns costs some 30 n^1.5 operations; one within
    // twice that is kept without paying for a minimum degree analysis as well.
    const double free = static_cast<double>(freeUnknown_.size());
    const bool goodOrder = factor_->factor != nullptr && flops <= kGoodDissection * free * std::sqrt(free);
    if (!goodOrder) {
      c.method[0].ordering = CHOLMOD_AMD;
      cholmod_factor* amd = cholmod_analyze(&a, &c);
      ThrowIfOutOfMemory(c);
      if (amd != nullptr && c.status == CHOLMOD_OK && (factor_->factor == nullptr || (c.fl < flops))) {
        factor_->Free();
        factor_->factor = amd;
      } else if (amd != nullptr) {
        cholmod_free_factor(&amd, &c);
      }
    }
    c.status = CHOLMOD_OK;
    if (factor_->factor == nullptr) return false;
    if (static_cast<double>(NumericBytes(*factor_->factor)) > GetRelaxSolveBudget().factorBytes) {
      direct = false;
    } else if (!Numeric()) {
      return false;
    }
  } catch (const std::bad_alloc&) {
    direct = false;  // the iterative solve needs far less
  }
  if (!direct) {
    if (!StartIterative()) return false;
    ++iterativeSolves;
  }
  ready_ = true;
  return true;
}

bool RelaxSolver::Factor(Eigen::SparseMatrix<Float>&& q, std::span<const Int32> pinned, std::span<const Int32> order) {
  release_ = &q;
  const bool factored = Factor(static_cast<const Eigen::SparseMatrix<Float>&>(q), pinned, order);
  release_ = nullptr;
  return factored;
}

bool RelaxSolver::Refactor(const Eigen::SparseMatrix<Float>& q) {
  if (size_ == 0 || q.rows() != size_ || q.cols() != size_ || freeIndex_.empty()) return false;
  ready_ = false;
  std::size_t entries = freeRow_.size();
  if (!Split(q) || freeRow_.size() != entries) return false;
  if (iterative_ != nullptr) {
    if (!StartIterative()) return false;
  } else if (!freeUnknown_.empty()) {
    bool numeric = false;
    try {
      numeric = Numeric();
    } catch (const std::bad_alloc&) {
      if (!StartIterative()) return false;
      ++iterativeSolves;
      numeric = true;
    }
    if (!numeric) return false;
  }
  ready_ = true;
  return true;
}

bool RelaxSolver::Solve(const Eigen::MatrixXd& b, const Eigen::MatrixXd& pinnedValues, Eigen::MatrixXd* x,
                        const Eigen::MatrixXd* start) const {
  Int32 freeCount = static_cast<Int32>(freeUnknown_.size());
  if (!ready_ || b.rows() != size_ || pinnedValues.rows() != size_ - freeCount ||
      (pinnedValues.rows() > 0 && pinnedValues.cols() != b.cols())) {
    return false;
  }
  x->resize(size_, b.cols());
  for (Int32 i = 0; i < size_; ++i) {
    if (pinIndex_[i] >= 0) x->row(i) = pinnedValues.row(pinIndex_[i]);
  }
  if (freeCount > 0) {
    Eigen::MatrixXd rhs(freeCount, b.cols());
    for (Int32 f = 0; f < freeCount; ++f) rhs.row(f) = b.row(freeUnknown_[f]);
    if (pinnedValues.rows() > 0) rhs -= freePinned_ * pinnedValues;
    if (iterative_ != nullptr) {
      Eigen::MatrixXd guess = Eigen::MatrixXd::Zero(freeCount, b.cols());
      if (start != nullptr && start->rows() == size_ && start->cols() == b.cols() && start->allFinite()) {
        for (Int32 f = 0; f < freeCount; ++f) guess.row(f) = start->row(freeUnknown_[f]);
      }
      Eigen::MatrixXd solution;
      const bool converged = iterative_->useDiagonal ? iterative_->Run(iterative_->diagonal, rhs, guess, &solution)
                                                     : iterative_->Run(iterative_->incomplete, rhs, guess, &solution);
      if (!converged) return false;
      for (Int32 f = 0; f < freeCount; ++f) x->row(freeUnknown_[f]) = solution.row(f);
      return x->allFinite();
    }
    cholmod_dense in{};
    in.nrow = static_cast<std::size_t>(freeCount);
    in.ncol = static_cast<std::size_t>(b.cols());
    in.nzmax = in.nrow * in.ncol;
    in.d = in.nrow;
    in.x = rhs.data();
    in.xtype = CHOLMOD_REAL;
    in.dtype = CHOLMOD_DOUBLE;
    cholmod_common& c = factor_->common;
    SerialOpenMp serial;
    const std::unique_lock<std::mutex> turn = BlasTurnFor(factor_->factor);
    cholmod_dense* out = cholmod_solve(CHOLMOD_A, factor_->factor, &in, &c);
    ThrowIfOutOfMemory(c);
    if (out == nullptr) return false;
    const Float* solution = static_cast<const Float*>(out->x);
    for (Eigen::Index col = 0; col < b.cols(); ++col) {
      for (Int32 f = 0; f < freeCount; ++f) (*x)(freeUnknown_[f], col) = solution[col * out->d + f];
    }
    cholmod_free_dense(&out, &c);
  }
  return x->allFinite();
}

}  // namespace host
