// Minimiser of a quadratic x^T Q x - 2 b^T x with some unknowns held at given values: factors the
// free block of Q once (CHOLMOD) and solves for many right-hand sides; a new Q with the same
// pattern is factored again without a new analysis. When the factor would not fit in the memory
// budget (its size is known once the analysis has ordered the unknowns) or memory runs out while
// it is made, the same system is solved by conjugate gradients instead, preconditioned by an
// incomplete factor (or the diagonal, should that break down) and started from the caller's
// previous iterate. When even that would not fit, or memory runs out in a solve, it throws
// std::bad_alloc (Relax reports it for the piece); every other failure is false.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include <Eigen/Core>
#include <Eigen/SparseCore>

#include "host/core/types.h"

namespace host {

// What a solve may take, in bytes. By default a factor may take three quarters of the memory the
// machine has available when it is about to be factored (the rest of the process is already
// counted, and the estimate is the factor's own size: the supernodal one fills all of it), and an
// iterative solve half of the machine's memory; unknown memory means no limit.
struct RelaxSolveBudget {
  double factorBytes = 0.0;
  double iterativeBytes = 0.0;
};
RelaxSolveBudget GetRelaxSolveBudget();

// Sets the budget of every solver made while it lives, on any thread (tests, benchmarks); scopes
// nest, each restoring what it found.
class RelaxSolveBudgetScope {
 public:
  explicit RelaxSolveBudgetScope(const RelaxSolveBudget& budget);
  RelaxSolveBudgetScope(const RelaxSolveBudgetScope&) = delete;
  RelaxSolveBudgetScope& operator=(const RelaxSolveBudgetScope&) = delete;
  ~RelaxSolveBudgetScope();

 private:
  RelaxSolveBudget saved_;
};

// How many systems the calling thread has solved iteratively since it last asked; the count
// starts again at 0.
Int32 TakeRelaxIterativeSolves();

class RelaxSolver {
 public:
  RelaxSolver();
  RelaxSolver(const RelaxSolver&) = delete;
  RelaxSolver& operator=(const RelaxSolver&) = delete;
  virtual ~RelaxSolver();

  // q        symmetric, positive definite on the free unknowns (n x n)
  // pinned   unknowns held fixed, each at most once, all in 0 .. n - 1; the others are free
  // order    elimination order of the unknowns (a permutation of 0 .. n - 1; pinned ones are
  //          skipped), or empty to let the factorisation choose one (minimum degree); a given
  //          order that costs well over what a good dissection would is dropped when minimum
  //          degree needs fewer operations
  // returns false when the free block cannot be factored (it is not definite, or holds NaN)
  bool Factor(const Eigen::SparseMatrix<Float>& q, std::span<const Int32> pinned, std::span<const Int32> order = {});
  // The same; q is emptied as soon as its free block is copied, before the factorisation takes
  // its memory.
  bool Factor(Eigen::SparseMatrix<Float>&& q, std::span<const Int32> pinned, std::span<const Int32> order = {});
  // The same pattern and pins as the last successful Factor, new values.
  bool Refactor(const Eigen::SparseMatrix<Float>& q);

  // Solves Q x = b on the free unknowns, the pinned ones at their value in `pinnedValues` (one row
  // per pinned unknown, in the order given to Factor). b and x are n x m. start: n x m, where an
  // iterative solve begins (the previous iterate), or nullptr for zero. False on a non-finite
  // result, or when an iterative solve does not converge.
  bool Solve(const Eigen::MatrixXd& b, const Eigen::MatrixXd& pinnedValues, Eigen::MatrixXd* x,
             const Eigen::MatrixXd* start = nullptr) const;

  Int32 Size() const { return size_; }
  // Whether the last Factor or Refactor went the iterative way.
  bool Iterative() const { return iterative_ != nullptr; }

 private:
  bool Split(const Eigen::SparseMatrix<Float>& q);
  bool Numeric();
  bool StartIterative();

  struct Factorisation;
  struct IterativeSolve;
  std::unique_ptr<Factorisation> factor_;
  std::unique_ptr<IterativeSolve> iterative_;
  Int32 size_ = 0;
  std::vector<Int32> freeIndex_;    // free position of each unknown, -1 when pinned
  std::vector<Int32> pinIndex_;     // pinned position of each unknown, -1 when free
  std::vector<Int32> freeUnknown_;  // unknown of each free position
  // Lower triangle of the free block, compressed by column.
  std::vector<Int32> freeStart_;
  std::vector<Int32> freeRow_;
  std::vector<Float> freeValue_;
  Eigen::SparseMatrix<Float> freePinned_;
  Eigen::SparseMatrix<Float>* release_ = nullptr;  // the matrix to empty once split, during Factor
  bool ready_ = false;
};

}  // namespace host
