// trelvo::share_ptr over IObject: counting, the managed flag, and the
// assignment and release rules.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "shell/framework/IObject.h"
#include "standins/trelvo/share_ptr.h"

namespace {

using sof::framework::IObject;

// Counts its destructions into a counter the test owns.
class Counted : public IObject {
 public:
  explicit Counted(int& destroyed) : m_destroyed(destroyed) {}
  ~Counted() override { ++m_destroyed; }
  // An object whose lifetime its owner keeps.
  void keepLifetime() { setManaged(false); }
  // Lets one object be the only holder of another, as the exchange test needs.
  trelvo::share_ptr<Counted> m_spChild;

 private:
  // The counter is declared before the object or its holder in each test, because the destructor
  // still writes to it.
  int& m_destroyed;
};

TEST(SharePtrTest, NewObjectIsUncountedAndUnmanaged) {
  int destroyed = 0;
  Counted object(destroyed);
  EXPECT_EQ(object.getRefCount(), 0);
  EXPECT_FALSE(object.isManaged());
  trelvo::share_ptr<Counted> empty;
  EXPECT_TRUE(empty.isNull());
  EXPECT_EQ(empty.useCount(), 0);
}

TEST(SharePtrTest, LastHolderDestroysAManagedObjectOnce) {
  int destroyed = 0;
  auto* object = new Counted(destroyed);
  trelvo::share_ptr<Counted> first;
  // Taking a raw pointer counts the object and also marks it as managed, which allows the last
  // holder to delete it.
  first = object;
  EXPECT_TRUE(object->isManaged());
  EXPECT_EQ(object->getRefCount(), 1);
  {
    trelvo::share_ptr<Counted> second(first);
    // A holder of the base type shares the same count, kept in the object: first, second and
    // asBase make 3.
    trelvo::share_ptr<IObject> asBase(second);
    EXPECT_EQ(object->getRefCount(), 3);
  }
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(object->getRefCount(), 1);
  first.release();
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(destroyed, 1);
  first.release();  // empty: nothing to drop
  EXPECT_EQ(destroyed, 1);
}

TEST(SharePtrTest, AssigningWhatIsHeldChangesNothing) {
  int destroyed = 0;
  trelvo::share_ptr<Counted> holder(new Counted(destroyed));
  Counted* object = holder.get();
  // Dropping the old hold before taking the new one would bring the count from 1 to 0 and destroy
  // the object being assigned.
  holder = object;
  trelvo::share_ptr<Counted>& same = holder;
  holder = same;
  trelvo::share_ptr<Counted> other(holder);
  holder = other;
  EXPECT_EQ(destroyed, 0);
  // The two are holder and other; the three assignments added nothing.
  EXPECT_EQ(object->getRefCount(), 2);
  EXPECT_EQ(holder.get(), object);
}

TEST(SharePtrTest, AssigningAnotherObjectReleasesTheOldOne) {
  int destroyedOld = 0, destroyedNew = 0;
  trelvo::share_ptr<Counted> holder(new Counted(destroyedOld));
  auto* fresh = new Counted(destroyedNew);
  holder = fresh;
  EXPECT_EQ(destroyedOld, 1);
  EXPECT_EQ(fresh->getRefCount(), 1);
  holder = nullptr;
  EXPECT_EQ(destroyedNew, 1);
  EXPECT_TRUE(holder.isNull());
}

TEST(SharePtrTest, ObjectReachableOnlyThroughTheOldOneSurvivesTheExchange) {
  int destroyedParent = 0, destroyedChild = 0;
  trelvo::share_ptr<Counted> holder(new Counted(destroyedParent));
  holder->m_spChild = new Counted(destroyedChild);
  // The parent's m_spChild is the child's only holder, and this assignment destroys the parent.
  // The new hold has to be taken first: the child goes from 1 to 2, then back to 1 as the parent
  // ends.
  holder = holder->m_spChild.get();
  EXPECT_EQ(destroyedParent, 1);
  EXPECT_EQ(destroyedChild, 0);
  EXPECT_EQ(holder->getRefCount(), 1);
  trelvo::share_ptr<Counted> again(new Counted(destroyedParent));
  again->m_spChild = holder;
  holder = again;
  // Here again still holds the parent, so the parent stays alive. The child goes from 1 to 2, held
  // by holder and by m_spChild.
  holder = holder->m_spChild;  // the same through a share_ptr
  EXPECT_EQ(destroyedChild, 0);
  EXPECT_EQ(holder->getRefCount(), 2);
}

TEST(SharePtrTest, AnUnmanagedObjectIsNeverDestroyed) {
  int destroyed = 0;
  Counted object(destroyed);  // on the stack: its lifetime is the test's
  {
    trelvo::share_ptr<Counted> holder(&object);
    // Has to follow the first holder, since taking the raw pointer marks the object as managed.
    // Copying a holder does not set the mark again; otherwise the last one would delete an object
    // on the stack.
    object.keepLifetime();
    trelvo::share_ptr<Counted> copy(holder);
    EXPECT_EQ(object.getRefCount(), 2);
  }
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(object.getRefCount(), 0);
}

TEST(SharePtrTest, DestroysThroughTheVirtualDestructor) {
  int destroyed = 0;
  trelvo::share_ptr<IObject> holder(new Counted(destroyed));
  holder = nullptr;
  EXPECT_EQ(destroyed, 1);
}

TEST(SharePtrTest, CountsStayExactUnderConcurrentCopies) {
  int destroyed = 0;
  trelvo::share_ptr<Counted> shared(new Counted(destroyed));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&shared] {
      for (int i = 0; i < 20000; ++i) {
        trelvo::share_ptr<Counted> copy(shared);
        // Whether the move hands over the hold or adds one, both locals are gone at the end of the
        // round, so a round changes the count by nothing in total.
        trelvo::share_ptr<Counted> moved(std::move(copy));
      }
    });
  for (auto& thread : threads) thread.join();
  // After 8 * 20000 rounds a single lost update would leave a number other than 1, or would have
  // destroyed the object early.
  EXPECT_EQ(shared->getRefCount(), 1);
  shared.release();
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
