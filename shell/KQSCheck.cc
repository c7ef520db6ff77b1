#include "shell/KQSCheck.h"

#include <new>

#include "shell/CAddFolderAction.h"
#include "shell/CDelFolderAction.h"
#include "shell/CKQSCheckRCPPlugin.h"
#include "shell/framework/ObjectCreator.h"

namespace {

using sof::framework::IObject;
using Creator = sof::framework::ObjectCreator<IObject, sof::framework::NullCreator>;

template <class T>
void Register(const char16_t* key) {
  // Without memory for the factory the key is still registered, with no
  // factory: asking for it then answers null.
  Creator::addFactory(key, new (std::nothrow) sof::framework::Factory<IObject, T>());
}

// Runs at module load, on the loader's thread, before the host can call in.
// The first registration creates the registry.
struct Registrations {
  Registrations() {
    Register<CAddFolderAction>(u"maridon.rcp.actions.addFolderAction");
    Register<CKQSCheckRCPPlugin>(u"rcp::core::app::KQSCheck");
    Register<CDelFolderAction>(u"maridon.rcp.actions.DelFolderAction");
  }
};

const Registrations g_registrations;

}  // namespace

extern "C" IObject* createObject(const sof::framework::XChar* key) {
  Creator creator;
  return creator.createObject(key ? CString(key) : CString());
}
