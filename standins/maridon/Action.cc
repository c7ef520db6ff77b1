/*
 * Keeps an action's properties in a separately allocated state block and tells listeners by name
 * when a displayed property is set. A setter stores the new value first and notifies afterwards,
 * so a listener that reads the action back sees the new value. Notification runs synchronously on
 * the caller's thread, before the setter returns.
 */
#include "shell/framework/Action.h"

#include <algorithm>
#include <vector>

#include "shell/framework/Logger.h"
#include "standins/maridon/ObjectCounters.h"

namespace rcp {
namespace application {

using Interface::HelpListener;
using Interface::ImageDescriptor;
using Interface::IPropertyChangeListener;
using Interface::MenuCreator;

// Owned by one Action through a plain pointer: made in its constructor, deleted in its destructor.
// A new action is enabled, handled, unchecked and has empty texts.
struct Action::State {
  CString id, actionDefinitionId, text, toolTipText, description;
  int accelerator = 0;
  int style = 0;
  int extStyle = 0;
  bool checked = false;
  bool enabled = true;
  bool handled = true;
  bool disposed = false;
  trelvo::share_ptr<ImageDescriptor> image, disabledImage, hoverImage;
  trelvo::share_ptr<HelpListener> helpListener;
  trelvo::share_ptr<MenuCreator> menuCreator;
  std::vector<trelvo::share_ptr<IPropertyChangeListener>> listeners;

  // Walks a copy of the list, so adding, removing or disposing inside propertyChange cannot
  // invalidate the loop. The copy also keeps each listener alive until the round ends. A listener
  // removed during the round is still told this once, and one added is told from the next change
  // on.
  void Changed(const sof::framework::XChar* property) {
    // A listener may remove itself while being told.
    std::vector<trelvo::share_ptr<IPropertyChangeListener>> told = listeners;
    for (auto& listener : told) listener->propertyChange(property);
  }
};

Action::Action() : m_pState(new State()) { maridon::Counters().actions.fetch_add(1); }

// Deleting the state also releases the images, listeners and menu creator it still holds.
Action::~Action() {
  delete m_pState;
  maridon::Counters().actions.fetch_sub(1);
}

// Null and already registered listeners are ignored, so Changed can call each entry unchecked and
// tells it once per change.
void Action::addPropertyChangeListener(trelvo::share_ptr<IPropertyChangeListener> listener) {
  auto& all = m_pState->listeners;
  if (listener && std::find(all.begin(), all.end(), listener) == all.end()) all.push_back(std::move(listener));
}

// Removing a listener that was not added does nothing. The parameter is a copy of its own, so it
// stays valid while the list is compacted.
void Action::removePropertyChangeListener(trelvo::share_ptr<IPropertyChangeListener> listener) {
  auto& all = m_pState->listeners;
  all.erase(std::remove(all.begin(), all.end(), listener), all.end());
}

// Drops the references to other objects, which also breaks a cycle with a listener that holds this
// action. Listeners are not told. Texts, flags and numbers stay readable, and a second call
// changes nothing more.
void Action::dispose() {
  State& s = *m_pState;
  s.image = nullptr;
  s.disabledImage = nullptr;
  s.hoverImage = nullptr;
  s.helpListener = nullptr;
  s.menuCreator = nullptr;
  s.listeners.clear();
  s.disposed = true;
}

bool Action::isDisposed() const noexcept { return m_pState->disposed; }

int Action::getAccelerator() { return m_pState->accelerator; }
CString Action::getActionDefinitionId() { return m_pState->actionDefinitionId; }
CString Action::getDescription() { return m_pState->description; }
trelvo::share_ptr<ImageDescriptor> Action::getDisabledImageDescriptor() { return m_pState->disabledImage; }
trelvo::share_ptr<HelpListener> Action::getHelpListener() { return m_pState->helpListener; }
trelvo::share_ptr<ImageDescriptor> Action::getHoverImageDescriptor() { return m_pState->hoverImage; }
CString Action::getId() { return m_pState->id; }
trelvo::share_ptr<ImageDescriptor> Action::getImageDescriptor() { return m_pState->image; }
trelvo::share_ptr<MenuCreator> Action::getMenuCreator() { return m_pState->menuCreator; }
int Action::getStyle() { return m_pState->style; }
int Action::getExtStyle() { return m_pState->extStyle; }
CString Action::getText() { return m_pState->text; }
CString Action::getToolTipText() { return m_pState->toolTipText; }
bool Action::isChecked() { return m_pState->checked; }
bool Action::isEnabled() { return m_pState->enabled; }
bool Action::isHandled() { return m_pState->handled; }

// The event's details are dropped: a class that needs them overrides this method, others only need
// run.
void Action::runWithEvent(Interface::Event& /*event*/) { run(); }

// Stored silently, as are the id, help listener, menu creator and accelerator: listeners are not
// told of these.
void Action::setActionDefinitionId(CString id) { m_pState->actionDefinitionId = id; }
// Notifies even when the value is the same as before. A listener that sets the property again
// unconditionally would therefore recurse without end.
void Action::setChecked(bool checked) {
  m_pState->checked = checked;
  m_pState->Changed(MARIDON_TEXT("checked"));
}
void Action::setDescription(CString text) {
  m_pState->description = text;
  m_pState->Changed(MARIDON_TEXT("description"));
}
// The normal, disabled and hover images all report "image", so a listener must fetch all three to
// learn which one changed.
void Action::setDisabledImageDescriptor(trelvo::share_ptr<ImageDescriptor> image) {
  m_pState->disabledImage = image;
  m_pState->Changed(MARIDON_TEXT("image"));
}
void Action::setEnabled(bool enabled) {
  m_pState->enabled = enabled;
  m_pState->Changed(MARIDON_TEXT("enabled"));
}
void Action::setHelpListener(trelvo::share_ptr<HelpListener> listener) { m_pState->helpListener = listener; }
void Action::setHoverImageDescriptor(trelvo::share_ptr<ImageDescriptor> image) {
  m_pState->hoverImage = image;
  m_pState->Changed(MARIDON_TEXT("image"));
}
void Action::setId(CString id) { m_pState->id = id; }
void Action::setImageDescriptor(trelvo::share_ptr<ImageDescriptor> image) {
  m_pState->image = image;
  m_pState->Changed(MARIDON_TEXT("image"));
}
void Action::setMenuCreator(trelvo::share_ptr<MenuCreator> creator) { m_pState->menuCreator = creator; }
void Action::setText(CString text) {
  m_pState->text = text;
  m_pState->Changed(MARIDON_TEXT("text"));
}
void Action::setToolTipText(CString text) {
  m_pState->toolTipText = text;
  m_pState->Changed(MARIDON_TEXT("toolTipText"));
}
void Action::setAccelerator(int keycode) { m_pState->accelerator = keycode; }

void Action::outputDebugInfo() {
  sof::framework::LoggerFactory::getLogger(MARIDON_TEXT("Action"))
      .log(3, MARIDON_TEXT("[Action#outputDebugInfo] id='%1', text='%2'"), sof::framework::hostText(m_pState->id),
           sof::framework::hostText(m_pState->text));
}

void Action::notifyReLoad() { m_pState->Changed(MARIDON_TEXT("reload")); }

// Stores nothing: the outcome travels in the property name, so true arrives as "result:true" and
// listeners must compare the whole text.
void Action::notifyResult(bool result) {
  m_pState->Changed(result ? MARIDON_TEXT("result:true") : MARIDON_TEXT("result:false"));
}

}  // namespace application
}  // namespace rcp
