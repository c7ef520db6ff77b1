// The object creation registry: an ordered map from key to factory that owns
// its factories.
#pragma once

#include <map>
#include <type_traits>

#include "shell/framework/IObject.h"

namespace sof {
namespace framework {

// Value is a pointer to a factory that has a virtual destructor. Keys are
// ordered by Key's operator<; for CString that is by UTF-16 code unit, so
// capital letters sort before small ones.
template <class Key, class Value>
class ObjectFactoryMap : public virtual IObject {
  static_assert(std::is_pointer<Value>::value, "the registry holds factories by pointer");

 public:
  using Map = std::map<Key, Value>;
  using const_iterator = typename Map::const_iterator;

  ObjectFactoryMap() = default;
  ObjectFactoryMap(const ObjectFactoryMap&) = delete;
  ObjectFactoryMap& operator=(const ObjectFactoryMap&) = delete;

  // Destroys each factory held, in ascending key order.
  ~ObjectFactoryMap() override {
    for (auto& entry : m_map) delete entry.second;
    m_map.clear();
  }

  const_iterator find(const Key& key) const { return m_map.find(key); }
  const_iterator begin() const noexcept { return m_map.begin(); }
  const_iterator end() const noexcept { return m_map.end(); }
  bool empty() const noexcept { return m_map.empty(); }
  typename Map::size_type size() const noexcept { return m_map.size(); }

  // Adds the key if absent and sets its factory. A factory it replaces is
  // destroyed at once, since nothing else owns it.
  void setFactory(const Key& key, Value factory) {
    auto found = m_map.find(key);
    if (found == m_map.end()) {
      m_map.emplace(key, factory);
      return;
    }
    Value replaced = found->second;
    if (replaced == factory) return;
    found->second = factory;
    delete replaced;
  }

 private:
  Map m_map;
};

}  // namespace framework
}  // namespace sof
