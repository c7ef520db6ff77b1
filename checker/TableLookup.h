// The exact-name lookup of a name given as a view in a table keyed by
// CString (the function table, the keyword set), for the checker and for
// anything else that asks the checker's tables.
#pragma once

#include <string_view>

#include "common/CString.h"
#include "common/TextScan.h"

// The entry of table whose key has the units of name, or null. With
// libstdc++ a hash picks its bucket as hash % bucket_count(), so the name is
// hashed as a view and compared with the keys of that bucket alone, without
// being copied into a key; elsewhere the table's own find runs on a copy in
// key.
template <class Table>
const typename Table::value_type* FindEntry(const Table& table, std::u16string_view name, CString& key) {
#if defined(__GLIBCXX__)
  (void)key;
  const size_t buckets = table.bucket_count();
  if (buckets == 0) return nullptr;
  const size_t bucket = CString::Hash(name) % buckets;
  for (auto entry = table.begin(bucket); entry != table.end(bucket); ++entry)
    if (textscan::Equal(entry->first.View(), name)) return &*entry;
  return nullptr;
#else
  key.SetText(name);
  const auto found = table.find(key);
  return found == table.end() ? nullptr : &*found;
#endif
}
