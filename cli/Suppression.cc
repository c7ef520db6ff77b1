/*
 * Holds a file's diagnostics against its suppression comments by line number. Suppressions are
 * known by their index in file.suppressions, which is how those met by statements' diagnostics and
 * by structural faults are marked in one list.
 */
#include "cli/Suppression.h"

#include <algorithm>
#include <string_view>

#include "cli/FileScanner.h"
#include "common/TextScan.h"

namespace kqscli {

size_t FindSuppression(const std::vector<Suppression>& all, uint32_t line) {
  auto found =
      std::lower_bound(all.begin(), all.end(), line, [](const Suppression& s, uint32_t l) { return s.line < l; });
  return found != all.end() && found->line == line ? static_cast<size_t>(found - all.begin()) : kNoSuppression;
}

void ApplySuppressions(ScannedFile& file, std::u16string_view code, const std::vector<uint32_t>& silenced,
                       bool reportUnused) {
  const std::vector<Suppression>& all = file.suppressions;
  if (all.empty()) return;
  std::vector<bool> used(all.size(), false);
  for (uint32_t k : silenced) used[k] = true;
  std::deque<StructuralFault>& faults = file.structural;
  faults.erase(std::remove_if(faults.begin(), faults.end(),
                              [&](const StructuralFault& fault) {
                                // Fault lines count from 1, suppression lines from 0.
                                const size_t k = FindSuppression(all, fault.line - 1);
                                if (k == kNoSuppression) return false;
                                used[k] = true;
                                return true;
                              }),
               faults.end());
  if (!reportUnused) return;
  bool added = false;
  // Runs after the removal, so these new faults are not themselves silenced.
  for (size_t k = 0; k < all.size(); ++k) {
    if (used[k]) continue;
    StructuralFault fault;
    fault.offset = all[k].offset;
    fault.message = kMsgUnusedIgnore.id;
    faults.push_back(fault);
    added = true;
  }
  // The new faults have only an offset and a message and stand at the end; placing gives them
  // their line and order.
  if (added) PlaceFaults(file, code);
}

}  // namespace kqscli
