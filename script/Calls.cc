/*
 * Finds calls by walking back from each opening parenthesis, and keeps sets of names in a hash
 * table whose slots point into one shared text. The search by name filters the plain scan's
 * results, statement by statement. Adding and looking up share one probe, which needs a free slot
 * to stop at.
 */
#include "script/Calls.h"

#include <algorithm>
#include <functional>

#include "common/TextScan.h"
#include "script/FileScanner.h"

namespace kqscli {

void FindCalls(std::u16string_view code, size_t start, size_t end, std::vector<CallSite>* out) {
  const char16_t* s = code.data();
  bool inString = false;
  textscan::MarkScan<u'"', u'('> marks(s, start, end);
  for (size_t i = marks.Next(); i < end; i = marks.Next()) {
    if (s[i] == u'"') {
      inString = !inString;
      continue;
    }
    if (inString) continue;
    size_t nameEnd = i;
    while (nameEnd > start && textscan::IsSpace(s[nameEnd - 1])) --nameEnd;
    size_t nameStart = nameEnd;
    while (nameStart > start && !IsNameBreak(s[nameStart - 1])) --nameStart;
    // In "2 (" the run is "2", so it is passed over.
    if (nameStart == nameEnd || textscan::IsDigit(s[nameStart])) continue;
    out->push_back(CallSite{static_cast<uint32_t>(nameStart), static_cast<uint32_t>(nameEnd)});
  }
}

void FindCalls(std::u16string_view code, const std::vector<ScannedStatement>& statements, std::u16string_view name,
               std::vector<CallSite>* out) {
  if (name.empty()) return;
  std::vector<CallSite> calls;
  for (const ScannedStatement& statement : statements) {
    calls.clear();
    // Each statement is scanned afresh, so a string constant left open in one cannot hide calls in
    // the next.
    FindCalls(code, statement.start, statement.end, &calls);
    for (const CallSite& call : calls) {
      if (code.substr(call.start, call.end - call.start) == name) out->push_back(call);
    }
  }
}

// --- the set of names ----------------------------------------------------

std::u16string_view CNameSet::NameOf(uint64_t slot) const {
  const uint64_t packed = slot - 1;
  return std::u16string_view(m_text).substr(packed >> 17, packed & 0x1FFFF);
}

// The slot that holds name, or the free one where it would go.
size_t CNameSet::SlotOf(std::u16string_view name) const {
  // The mask works because the size is a power of two: 16, then doubled.
  const size_t mask = m_slots.size() - 1;
  for (size_t k = std::hash<std::u16string_view>()(name) & mask;; k = (k + 1) & mask) {
    if (m_slots[k] == 0 || NameOf(m_slots[k]) == name) return k;
  }
}

void CNameSet::Add(std::u16string_view name) {
  if (name.empty() || name.size() > kMaxName) return;
  // With 16 slots the limit is 12, so adding with 12 names held grows the table to 32.
  if (m_count + 1 > m_slots.size() / 4 * 3) {
    std::vector<uint64_t> old(std::max<size_t>(16, m_slots.size() * 2), 0);
    old.swap(m_slots);
    for (const uint64_t slot : old) {
      if (slot != 0) m_slots[SlotOf(NameOf(slot))] = slot;
    }
  }
  const size_t k = SlotOf(name);
  if (m_slots[k] != 0) return;
  // The start is the text's size before the append; 3 units at 10 pack to 1310724.
  m_slots[k] = (static_cast<uint64_t>(m_text.size()) << 17 | name.size()) + 1;
  m_text.append(name);
  ++m_count;
}

bool CNameSet::Contains(std::u16string_view name) const {
  // An empty set may have no slots, which the probe cannot handle.
  if (m_count == 0 || name.empty() || name.size() > kMaxName) return false;
  return m_slots[SlotOf(name)] != 0;
}

}  // namespace kqscli
