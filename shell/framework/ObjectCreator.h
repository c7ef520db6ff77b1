// Creation of objects by key: the module-wide registry of factories, and the
// short-lived creator that looks a key up in it.
#pragma once

#include "shell/framework/BaseFactory.h"
#include "shell/framework/Logger.h"
#include "shell/framework/ObjectFactoryMap.h"
#include "shell/framework/SOFException.h"
#include "standins/trelvo/share_ptr.h"

namespace sof {
namespace framework {

// The second source of a creator, creating from another library: this one
// creates nothing.
struct NullCreator {
  template <class Interface>
  static Interface* createObjectFromDll(const CString& /*dllName*/, const CString& /*key*/) {
    return nullptr;
  }
};

// Each module that instantiates this template has its own registry: the
// registrations of the module fill it at load, and it is released, with its
// factories, when the module is unloaded. After load it is only read, so any
// number of threads may create objects at once without a lock.
template <class Interface, class DllCreator>
class ObjectCreator {
 public:
  using FactoryMap = ObjectFactoryMap<CString, BaseFactory<Interface>*>;

  ObjectCreator() {
    m_bLocalSearch = true;
    logger().log(3, MARIDON_TEXT("[ObjectCreator#ctor] Called"));
  }
  virtual ~ObjectCreator() = default;

  bool getLocalSearch() const noexcept { return m_bLocalSearch; }
  void setLocalSearch(bool localSearch) noexcept { m_bLocalSearch = localSearch; }
  const CString& getPath() const noexcept { return m_strPath; }
  void setPath(const CString& path) { m_strPath = path; }
  const CString& getDllName() const noexcept { return m_strDllName; }
  void setDllName(const CString& dllName) { m_strDllName = dllName; }

  // Registers factory under key, replacing the factory held before.
  static void addFactory(CString key, BaseFactory<Interface>* factory) {
    logger().log(3, MARIDON_TEXT("[ObjectCreator#addFactory] Called, key: '%1'"), hostText(key));
    getInstanceMap().setFactory(key, factory);
    logger().log(3, MARIDON_TEXT("[ObjectCreator#addFactory] Factory for key '%1' added."), hostText(key));
  }

  // The registry, made on first use.
  static FactoryMap& getInstanceMap() {
    logger().log(3, MARIDON_TEXT("[ObjectCreator#getInstanceMap] Called."));
    if (!s_registry.map) {
      logger().log(3, MARIDON_TEXT("[ObjectCreator#getInstanceMap] Instance ObjectFactoryMap is NULL, create it."));
      s_registry.map = new FactoryMap();
      s_registry.owner = s_registry.map;
    }
    logger().log(3, MARIDON_TEXT("[ObjectCreator#getInstanceMap] Return instance ObjectFactoryMap."));
    return *s_registry.map;
  }

  // A new object for key, or null. The caller owns it.
  Interface* createObject(const CString& key) {
    if (!m_bLocalSearch) {
      logger().log(3, MARIDON_TEXT("[ObjectCreator#createObject] Do NOT local search, but load directly from DLL."));
      return createObjectFromDll(m_strDllName, key);
    }
    logger().log(3, MARIDON_TEXT("[ObjectCreator#createObject] Do local search, path='%1', key='%2'"),
                 hostText(m_strPath), hostText(key));
    if (m_strPath.IsEmpty() && m_strDllName.IsEmpty()) {
      logger().log(3, MARIDON_TEXT("[ObjectCreator#createObject] Do ONLY local search."));
      return createLocalObject(key);
    }
    Interface* object = nullptr;
    try {
      object = createLocalObject(key);
    } catch (SOFException&) {
      logger().log(3, MARIDON_TEXT("[ObjectCreator#createObject] Local search failed, load from DLL."));
      object = nullptr;
    }
    if (object) return object;
    return createObjectFromDll(m_strDllName, key);
  }

  // A new object from the registry alone, or null.
  static Interface* createLocalObject(const CString& key) {
    logger().log(1, MARIDON_TEXT("[ObjectCreator#createLocalObject] Called, key: %1"), hostText(key));
    if (getInstanceMap().find(key) == getInstanceMap().end()) return nullptr;
    BaseFactory<Interface>* factory = getInstanceMap().find(key)->second;
    if (!factory) {
      logger().log(1,
                   MARIDON_TEXT("[ObjectCreator#createLocalObject] No intantiator for class MARIDON_API available."));
      return nullptr;
    }
    return factory->createInstance();
  }

  Interface* createObjectFromDll(const CString& dllName, const CString& key) {
    logger().log(1,
                 MARIDON_TEXT("[ObjectCreator#createObjectFromDll] Called, DLL name: %1, class MARIDON_API name: %2"),
                 hostText(dllName), hostText(key));
    return DllCreator::template createObjectFromDll<Interface>(dllName, key);
  }

 private:
  // The registry pointer and the share_ptr that keeps the registry until the
  // module is unloaded. Both start null at constant initialisation, so
  // registrations running before any dynamic initialisation find them ready.
  struct Registry {
    constexpr Registry() noexcept = default;
    ~Registry() {
      owner.release();
      map = nullptr;
    }
    FactoryMap* map = nullptr;
    trelvo::share_ptr<FactoryMap> owner;
  };

  // Fetched once, under the thread-safe initialisation of a local static.
  static Logger& logger() {
    static Logger& s_logger = LoggerFactory::getLogger(MARIDON_TEXT("ObjectCreation"));
    return s_logger;
  }

  static inline Registry s_registry;

  bool m_bLocalSearch = true;
  CString m_strPath;
  CString m_strDllName;
};

}  // namespace framework
}  // namespace sof
