// The symmetric eigen-decomposition of the principal-component search:
// LAPACK's dsyev, reached through one replaceable function so that a test can
// stand in a solver that fails in ways LAPACK cannot be made to.
#pragma once

#include <atomic>
#include <cstddef>

// LAPACK's Fortran routine. gfortran appends one hidden length argument per
// character argument, of type size_t since gfortran 8; leaving them out reads
// garbage from the stack in routines that look at the lengths.
extern "C" void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
                       double* work, const int* lwork, int* info, std::size_t jobzLength, std::size_t uploLength);

namespace zezirodatree {

class SymmetricEigenSolver {
public:
    // dsyev's nine arguments, each by pointer, in LAPACK's order.
    using Function = void (*)(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
                              double* work, const int* lwork, int* info);

    SymmetricEigenSolver() = delete;

    static void solve(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
                      double* work, const int* lwork, int* info)
    {
        function_.load()(jobz, uplo, n, a, lda, w, work, lwork, info);
    }

    // Installs `f` (null restores LAPACK) and returns the solver it replaces.
    static Function replace(Function f) { return function_.exchange(f != nullptr ? f : &lapack); }

    static void lapack(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
                       double* work, const int* lwork, int* info)
    {
        dsyev_(jobz, uplo, n, a, lda, w, work, lwork, info, 1, 1);
    }

private:
    // Atomic: split searches of different columns read it from worker threads.
    static inline std::atomic<Function> function_{&SymmetricEigenSolver::lapack};
};

} // namespace zezirodatree
