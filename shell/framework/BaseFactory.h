// Factories of the object creation registry.
#pragma once

#include <new>

#include "shell/framework/IObject.h"

namespace sof {
namespace framework {

// Makes one kind of object; destroyed through the virtual destructor of its
// Interface base.
template <class Interface>
class BaseFactory : public virtual Interface {
 public:
  virtual Interface* createInstance() = 0;
};

// Makes a new T with its default constructor and answers its Interface part,
// or null when no memory is to be had. Exceptions of T's constructor reach
// the caller.
template <class Interface, class T>
class Factory : public BaseFactory<Interface> {
 public:
  Interface* createInstance() override { return new (std::nothrow) T(); }
};

}  // namespace framework
}  // namespace sof
