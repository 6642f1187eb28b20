#include "host/core/workers.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

namespace host {
namespace {

// A process under an address space limit (ulimit -v) can have no more than the limit leaves it,
// however much the machine has free: the solver plans its factors with this figure. Measured in a
// child, whose limit ends with it.
TEST(Workers, AvailableMemoryStaysWithinTheAddressSpaceLimit) {
  constexpr unsigned long long kRoom = 64ull << 20;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    unsigned long long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    const bool read = statm != nullptr && std::fscanf(statm, "%llu", &pages) == 1;
    if (statm != nullptr) std::fclose(statm);
    const unsigned long long mapped = pages * static_cast<unsigned long long>(::sysconf(_SC_PAGE_SIZE));
    const rlimit limit{mapped + kRoom, mapped + kRoom};
    if (!read || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
    const std::size_t available = GetAvailableMemory();
    ::_exit(available > 0 && available <= kRoom ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: more memory available than the limit leaves; 2: no limit set";
}

}  // namespace
}  // namespace host
