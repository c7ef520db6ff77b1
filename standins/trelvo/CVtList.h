// Stand-in of the utility library's growable ordered list.
#pragma once

#include <vector>

namespace trelvo {
namespace data {

template <class T>
class CVtList {
 public:
  int GetCount() const noexcept { return static_cast<int>(m_items.size()); }
  bool IsEmpty() const noexcept { return m_items.empty(); }
  // Index must be below GetCount().
  const T& GetAt(int index) const { return m_items[static_cast<size_t>(index)]; }
  T& GetAt(int index) { return m_items[static_cast<size_t>(index)]; }
  const T& operator[](int index) const { return GetAt(index); }
  T& operator[](int index) { return GetAt(index); }
  void Add(const T& item) { m_items.push_back(item); }
  void Add(T&& item) { m_items.push_back(static_cast<T&&>(item)); }
  // Releases every item, then the storage.
  void RemoveAll() noexcept {
    m_items.clear();
    m_items.shrink_to_fit();
  }
  // Empties the list but keeps its storage for the next fill.
  void Clear() noexcept { m_items.clear(); }

 private:
  std::vector<T> m_items;
};

}  // namespace data
}  // namespace trelvo
