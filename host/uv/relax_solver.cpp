#include "host/uv/relax_solver.h"

#include <cmath>

#include <Eigen/CholmodSupport>

namespace host {

struct RelaxSolver::Factorisation {
  Eigen::CholmodSupernodalLLT<Eigen::SparseMatrix<Float>, Eigen::Lower> llt;
  bool analysed = false;
};

RelaxSolver::RelaxSolver() : factor_(std::make_unique<Factorisation>()) {
  factor_->llt.cholmod().print = 0;  // failures are results here, not console lines
}

RelaxSolver::~RelaxSolver() = default;

bool RelaxSolver::Split(const Eigen::SparseMatrix<Float>& q) {
  using Triplets = std::vector<Eigen::Triplet<Float>>;
  Triplets ff, fp;
  ff.reserve(static_cast<std::size_t>(q.outerSize()) * 8);
  bool finite = true;
  for (Int32 col = 0; col < q.outerSize(); ++col) {
    for (Eigen::SparseMatrix<Float>::InnerIterator it(q, col); it; ++it) {
      Int32 row = static_cast<Int32>(it.row());
      Int32 r = freeIndex_[row];
      if (r < 0) continue;
      if (freeIndex_[col] >= 0) {
        if (r < freeIndex_[col]) continue;  // lower triangle only
        finite = finite && std::isfinite(it.value());
        ff.emplace_back(r, freeIndex_[col], it.value());
      } else {
        fp.emplace_back(r, pinIndex_[col], it.value());
      }
    }
  }
  Int32 freeCount = static_cast<Int32>(freeUnknown_.size());
  Int32 pinCount = size_ - freeCount;
  freeFree_.resize(freeCount, freeCount);
  freeFree_.setFromTriplets(ff.begin(), ff.end());
  freePinned_.resize(freeCount, pinCount);
  freePinned_.setFromTriplets(fp.begin(), fp.end());
  return finite;
}

bool RelaxSolver::Factor(const Eigen::SparseMatrix<Float>& q, std::span<const Int32> pinned) {
  ready_ = false;
  factor_->analysed = false;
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
  if (!Split(q)) return false;
  if (!freeUnknown_.empty()) {
    factor_->llt.analyzePattern(freeFree_);
    factor_->analysed = true;
    factor_->llt.factorize(freeFree_);
    if (factor_->llt.info() != Eigen::Success) return false;
  }
  ready_ = true;
  return true;
}

bool RelaxSolver::Refactor(const Eigen::SparseMatrix<Float>& q) {
  if (size_ == 0 || q.rows() != size_ || q.cols() != size_ || freeIndex_.empty()) return false;
  ready_ = false;
  if (!Split(q)) return false;
  if (!freeUnknown_.empty()) {
    if (!factor_->analysed) {
      factor_->llt.analyzePattern(freeFree_);
      factor_->analysed = true;
    }
    factor_->llt.factorize(freeFree_);
    if (factor_->llt.info() != Eigen::Success) return false;
  }
  ready_ = true;
  return true;
}

bool RelaxSolver::Solve(const Eigen::MatrixXd& b, const Eigen::MatrixXd& pinnedValues, Eigen::MatrixXd* x) const {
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
    Eigen::MatrixXd solution = factor_->llt.solve(rhs);
    if (factor_->llt.info() != Eigen::Success) return false;
    for (Int32 f = 0; f < freeCount; ++f) x->row(freeUnknown_[f]) = solution.row(f);
  }
  return x->allFinite();
}

}  // namespace host
