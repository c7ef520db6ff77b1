// The registry templates of the framework interface, instantiated here with
// instrumented factories and creation policies: ownership and order of the
// factories, the null factory, and the creator's non-default paths.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "shell/framework/ObjectCreator.h"
#include "tests/shell/TraceLines.h"

namespace {

using namespace shelltest;
using maridon::testing::ClearLoggedLines;
using sof::framework::BaseFactory;
using sof::framework::IObject;
using sof::framework::SOFException;

// Runs the registry map and the creator with test factories, so that the end of a factory and a
// call to the library source can both be observed. A RecordingFactory appends its key to a vector
// of the test when it is destroyed, which shows the number and the order of destructions.
// RecordingDllCreator counts the requests it gets and answers null. Each test that uses a creator
// picks its own N, and with it a separate registry and separate counters, so the tests do not
// depend on their order.
struct Product : IObject {};

// Records its key when destroyed.
class RecordingFactory : public BaseFactory<IObject> {
 public:
  RecordingFactory(std::u16string key, std::vector<std::u16string>& destroyed)
      : m_strKey(std::move(key)), m_destroyed(destroyed) {}
  ~RecordingFactory() override { m_destroyed.push_back(m_strKey); }
  IObject* createInstance() override { return new Product(); }

 private:
  std::u16string m_strKey;
  // A reference, so the vector has to outlive the factory; the tests declare it before the map.
  std::vector<std::u16string>& m_destroyed;
};

class ThrowingFactory : public BaseFactory<IObject> {
 public:
  IObject* createInstance() override { throw SOFException(u"constructor failed"); }
};

using FactoryMap = sof::framework::ObjectFactoryMap<CString, BaseFactory<IObject>*>;

TEST(ObjectFactoryMapTest, DestroysEachFactoryOnceInAscendingKeyOrder) {
  std::vector<std::u16string> destroyed;
  // Held by a share_ptr so that the test can destroy the map at a chosen point, by assigning null,
  // and look at the vector afterwards.
  trelvo::share_ptr<FactoryMap> owner(new FactoryMap());
  // Registered in the module's order; a null factory among them is skipped.
  for (const char16_t* key :
       {u"maridon.rcp.actions.addFolderAction", u"rcp::core::app::KQSCheck", u"maridon.rcp.actions.DelFolderAction"})
    owner->setFactory(key, new RecordingFactory(key, destroyed));
  owner->setFactory(u"a.null.factory", nullptr);
  owner = nullptr;
  // The order is that of the character codes, not of registration: D (0x44) comes before a (0x61),
  // and both maridon keys come before rcp. The null factory sorts first and leaves no entry.
  EXPECT_THAT(destroyed, ::testing::ElementsAre(u"maridon.rcp.actions.DelFolderAction",
                                                u"maridon.rcp.actions.addFolderAction", u"rcp::core::app::KQSCheck"));
}

TEST(ObjectFactoryMapTest, ReplacingAFactoryDestroysTheOldOneAtOnce) {
  std::vector<std::u16string> destroyed;
  {
    FactoryMap map;
    map.setFactory(u"key", new RecordingFactory(u"old", destroyed));
    auto* newer = new RecordingFactory(u"new", destroyed);
    map.setFactory(u"key", newer);
    EXPECT_THAT(destroyed, ::testing::ElementsAre(u"old"));
    // Were the old factory deleted here without comparing pointers, the map would keep a dangling
    // pointer and delete it again at its end.
    map.setFactory(u"key", newer);  // the same factory again: kept
    EXPECT_EQ(destroyed.size(), 1u);
    EXPECT_EQ(map.find(u"key")->second, newer);
    EXPECT_EQ(map.size(), 1u);
  }
  EXPECT_THAT(destroyed, ::testing::ElementsAre(u"old", u"new"));
}

// A second source that records what it was asked for. Each policy type has a
// registry of its own, so these tests do not share one.
template <int N>
struct RecordingDllCreator {
  // Static members of a template exist once per N, so a count starts at zero for each test.
  static inline int calls = 0;
  static inline CString lastDll, lastKey;
  template <class Interface>
  static Interface* createObjectFromDll(const CString& dllName, const CString& key) {
    ++calls;
    lastDll = dllName;
    lastKey = key;
    return nullptr;
  }
};

TEST(ObjectCreatorTest, KeyWithANullFactoryYieldsNullAndOneT12) {
  using Creator = sof::framework::ObjectCreator<IObject, RecordingDllCreator<1>>;
  // The key is present but its factory is null, which differs from an unknown key: the trace is
  // that of a found key, with one level 1 line added at the end.
  Creator::addFactory(u"test.null", nullptr);
  ClearLoggedLines();
  EXPECT_EQ(Creator().createObject(u"test.null"), nullptr);
  Trace expected = CreationTrace(u"test.null", 3);
  expected.push_back({1, kNoFactoryText, 0});
  EXPECT_THAT(ObjectCreationTrace(), ::testing::ElementsAreArray(expected));
  // A null factory does not make the creator turn to the library source.
  EXPECT_EQ(RecordingDllCreator<1>::calls, 0);
}

TEST(ObjectCreatorTest, WithoutLocalSearchGoesStraightToTheLibrarySource) {
  using Creator = sof::framework::ObjectCreator<IObject, RecordingDllCreator<2>>;
  // Registered on purpose: the null result below then proves that the registry was passed over,
  // since a local search would have made a Product.
  Creator::addFactory(u"known", new sof::framework::Factory<IObject, Product>());
  Creator creator;
  creator.setLocalSearch(false);
  creator.setDllName(u"Other.dll");
  ClearLoggedLines();
  EXPECT_EQ(creator.createObject(u"known"), nullptr);
  EXPECT_THAT(
      ObjectCreationTrace(),
      ::testing::ElementsAre(
          TraceLine{3, u"[ObjectCreator#createObject] Do NOT local search, but load directly from DLL.", 0},
          TraceLine{1,
                    u"[ObjectCreator#createObjectFromDll] Called, DLL name: Other.dll, class MARIDON_API name: known",
                    2}));
  EXPECT_EQ(RecordingDllCreator<2>::calls, 1);
  EXPECT_EQ(RecordingDllCreator<2>::lastKey, u"known");
}

TEST(ObjectCreatorTest, WithAPathAFailedLocalSearchFallsBackToTheLibrarySource) {
  using Creator = sof::framework::ObjectCreator<IObject, RecordingDllCreator<3>>;
  Creator::addFactory(u"known", new sof::framework::Factory<IObject, Product>());
  Creator::addFactory(u"throws", new ThrowingFactory());
  Creator creator;
  // With a path set, the creator catches what a local factory throws and goes on to the library
  // source. Without one the exception reaches the caller, as
  // DefaultPathLetsAFactoryExceptionThrough shows.
  creator.setPath(u"C:\\plugins");
  creator.setDllName(u"Other.dll");

  // Found locally: the library source is not asked.
  std::unique_ptr<IObject> found(creator.createObject(u"known"));
  EXPECT_NE(dynamic_cast<Product*>(found.get()), nullptr);
  EXPECT_EQ(RecordingDllCreator<3>::calls, 0);

  // Not found: no T9, then the library source.
  ClearLoggedLines();
  EXPECT_EQ(creator.createObject(u"unknown"), nullptr);
  Trace trace = ObjectCreationTrace();
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.front(),
            (TraceLine{3, u"[ObjectCreator#createObject] Do local search, path='C:\\plugins', key='unknown'", 2}));
  // An unknown key is no exception, only a null result, so the creator falls back without
  // reporting a failure.
  EXPECT_EQ(CountText(trace, u"[ObjectCreator#createObject] Local search failed, load from DLL."), 0);
  EXPECT_EQ(trace.back().text,
            u"[ObjectCreator#createObjectFromDll] Called, DLL name: Other.dll, class MARIDON_API name: unknown");
  EXPECT_EQ(RecordingDllCreator<3>::calls, 1);

  // The local search throws: caught, T9, then the library source.
  ClearLoggedLines();
  EXPECT_EQ(creator.createObject(u"throws"), nullptr);
  trace = ObjectCreationTrace();
  EXPECT_EQ(CountText(trace, u"[ObjectCreator#createObject] Local search failed, load from DLL."), 1);
  // The count runs on through the test: none for the key found locally, one for the unknown key,
  // and now a second for the factory that threw.
  EXPECT_EQ(RecordingDllCreator<3>::calls, 2);
}

TEST(ObjectCreatorTest, DefaultPathLetsAFactoryExceptionThrough) {
  using Creator = sof::framework::ObjectCreator<IObject, RecordingDllCreator<4>>;
  Creator::addFactory(u"throws", new ThrowingFactory());
  Creator creator;
  EXPECT_THROW(creator.createObject(u"throws"), SOFException);
  // The exception ends the request before the library source could be asked.
  EXPECT_EQ(RecordingDllCreator<4>::calls, 0);
}

TEST(ObjectCreatorTest, FactoryMakesANewObjectPerCall) {
  sof::framework::Factory<IObject, Product> factory;
  // Both objects are alive together, so different addresses prove two objects and not a reused
  // block of memory.
  std::unique_ptr<IObject> a(factory.createInstance()), b(factory.createInstance());
  EXPECT_NE(a, nullptr);
  EXPECT_NE(a, b);
}

}  // namespace
