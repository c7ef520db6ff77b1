/*
 * Keeps the tally of live framework objects in step with construction and destruction, and
 * implements the framework's exception.
 */
#include "shell/framework/IObject.h"

#include "shell/framework/SOFException.h"
#include "standins/maridon/ObjectCounters.h"

namespace sof {
namespace framework {

IObject::IObject() noexcept : m_nRefCount(0), m_bManaged(0) { maridon::Counters().objects.fetch_add(1); }

// A copy is counted too, because its destructor will subtract one.
IObject::IObject(const IObject&) noexcept : m_nRefCount(0), m_bManaged(0) { maridon::Counters().objects.fetch_add(1); }

IObject::~IObject() { maridon::Counters().objects.fetch_sub(1); }

// Converted here, so what() need not allocate and its pointer lasts as long as the exception.
SOFException::SOFException(const CString& message) : m_strMessage(message), m_strUtf8(message.ToUtf8()) {}

SOFException::~SOFException() = default;

const char* SOFException::what() const noexcept { return m_strUtf8.c_str(); }

}  // namespace framework
}  // namespace sof
