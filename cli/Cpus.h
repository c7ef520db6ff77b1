// How many threads a run may keep busy, as build tools count them: the CPUs
// the process may run on, fewer when its CPU quota allows fewer.
#pragma once

#include <functional>
#include <string>

namespace kqscli {

// The CPUs of the process's affinity mask (sched_getaffinity; on Windows
// GetProcessAffinityMask), capped by the CPU quota of its cgroups; at
// least 1.
unsigned UsableCpus();

// Gives a file's content; false when it cannot be read.
using FileReader = std::function<bool(const std::string& path, std::string* content)>;

// The CPUs the CPU quota of the process's cgroups allows, rounded up: the
// smallest of its cgroup's and every parent's, from cgroup v2's cpu.max
// ("QUOTA PERIOD", or "max") or v1's cpu.cfs_quota_us and cpu.cfs_period_us
// (a quota of -1: none), under the usual mount point /sys/fs/cgroup. 0 when
// no quota is set. read gives /proc/self/cgroup and the files under
// /sys/fs/cgroup.
unsigned CgroupCpuLimit(const FileReader& read);

}  // namespace kqscli
