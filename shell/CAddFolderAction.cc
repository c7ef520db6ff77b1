/*
 * An action that does nothing when run and leaves disposal to Action.
 */
#include "shell/CAddFolderAction.h"

CAddFolderAction::~CAddFolderAction() = default;

void CAddFolderAction::run() {}

void CAddFolderAction::dispose() { rcp::application::Action::dispose(); }
