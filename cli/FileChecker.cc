/*
 * Gathers syntax faults through callbacks during the scan, then adds the structural ones and
 * places them all together.
 */
#include "cli/FileChecker.h"

namespace kqscli {

void CFileChecker::Check(std::u16string& text, std::vector<Diagnostic>& out) {
  m_faults.clear();
  // Set before Scan, whose callbacks use it; being a view, it shows the comments blanked in place.
  m_code = text;
  m_scanner.Scan(text.data(), text.size(), m_file, *this);
  m_faults.insert(m_faults.end(), std::make_move_iterator(m_file.structural.begin()),
                  std::make_move_iterator(m_file.structural.end()));
  m_file.structural.clear();
  PlaceDiagnostics(m_file, text, m_faults, out);
  m_statements.Reset();
  // The caller owns text, so the view is dropped here.
  m_code = {};
}

void CFileChecker::Statements(std::vector<ScannedStatement>& batch, size_t first) {
  m_statements.CheckBatch(m_code, batch, first, m_faults);
}

}  // namespace kqscli
