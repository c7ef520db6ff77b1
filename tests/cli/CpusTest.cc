// The default number of threads: the CPUs of the affinity mask, capped by
// the cgroup CPU quota, read from fixtures of /proc and /sys/fs/cgroup.
#include <gtest/gtest.h>

#ifdef __linux__
#include <sched.h>
#endif

#include <map>
#include <string>

#include "cli/Cpus.h"

namespace {

// Runs CgroupCpuLimit over a map from path to content instead of the real file system, so the
// result does not depend on the cgroups of the machine. Paths match exactly, character for
// character.
unsigned Limit(const std::map<std::string, std::string>& files) {
  return kqscli::CgroupCpuLimit([&](const std::string& path, std::string* content) {
    auto found = files.find(path);
    // An absent path answers like a file that cannot be read. The case mounted as cpu alone relies
    // on this: its quota is found only under /sys/fs/cgroup/cpu.
    if (found == files.end()) return false;
    *content = found->second;
    return true;
  });
}

TEST(CpusTest, CgroupQuotas) {
  struct Case {
    const char* title;
    std::map<std::string, std::string> files;
    // 0 stands for no limit. Otherwise it is quota over period, rounded up: 150000 / 100000 gives
    // 2, and 5000 / 100000 gives 1, not 0.
    unsigned limit;
  };
  // Where cgroups nest, "max" sets no bound and the lowest quota wins: max, 3 and 8 CPUs give 3.
  const Case cases[] = {
      {"no cgroup file", {}, 0},
      {"v2 without a quota", {{"/proc/self/cgroup", "0::/\n"}, {"/sys/fs/cgroup/cpu.max", "max 100000\n"}}, 0},
      {"v2, two CPUs", {{"/proc/self/cgroup", "0::/\n"}, {"/sys/fs/cgroup/cpu.max", "200000 100000\n"}}, 2},
      {"v2, a CPU and a half rounds up",
       {{"/proc/self/cgroup", "0::/ci/job\n"}, {"/sys/fs/cgroup/ci/job/cpu.max", "150000 100000\n"}},
       2},
      {"v2, the smallest of the cgroup and its parents",
       {{"/proc/self/cgroup", "0::/ci/job/\n"},
        {"/sys/fs/cgroup/ci/job/cpu.max", "max 100000\n"},
        {"/sys/fs/cgroup/ci/cpu.max", "300000 100000\n"},
        {"/sys/fs/cgroup/cpu.max", "800000 100000\n"}},
       3},
      {"v2, a quota less than a period",
       {{"/proc/self/cgroup", "0::/\n"}, {"/sys/fs/cgroup/cpu.max", "5000 100000"}},
       1},
      {"v1, cpu,cpuacct",
       {{"/proc/self/cgroup", "12:memory:/docker/x\n4:cpu,cpuacct:/docker/x\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/docker/x/cpu.cfs_quota_us", "400000\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/docker/x/cpu.cfs_period_us", "100000\n"}},
       4},
      {"v1 without a quota",
       {{"/proc/self/cgroup", "4:cpu,cpuacct:/\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "-1\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
       0},
      {"v1 mounted as cpu alone",
       {{"/proc/self/cgroup", "3:cpuacct,cpu:/a\n"},
        {"/sys/fs/cgroup/cpu/a/cpu.cfs_quota_us", "100000\n"},
        {"/sys/fs/cgroup/cpu/a/cpu.cfs_period_us", "100000\n"}},
       1},
      {"cpuset is not cpu",
       {{"/proc/self/cgroup", "5:cpuset:/\n"},
        {"/sys/fs/cgroup/cpuset/cpu.cfs_quota_us", "100000\n"},
        {"/sys/fs/cgroup/cpuset/cpu.cfs_period_us", "100000\n"}},
       0},
      {"garbage", {{"/proc/self/cgroup", "::\n0::\nx\n"}, {"/sys/fs/cgroup/cpu.max", "lots\n"}}, 0},
      {"a period of 0", {{"/proc/self/cgroup", "0::/\n"}, {"/sys/fs/cgroup/cpu.max", "100000 0\n"}}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Limit(c.files), c.limit) << c.title;
}

#ifdef __linux__
// As `taskset -c 0 kqscheck` would start it.
TEST(CpusTest, AffinityMaskCounts) {
  // Kept for restoring, since the narrowed mask would otherwise stay on this thread for later
  // tests.
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  // CPU 0 may lie outside the allowed mask, so the first CPU that is in it is taken.
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  // Stored rather than checked here, so that the mask is restored before the expectation.
  const unsigned cpus = kqscli::UsableCpus();
  sched_setaffinity(0, sizeof before, &before);
  EXPECT_EQ(cpus, 1u);
}
#endif

}  // namespace
