/*
 * Running this action has no effect; its dispose just forwards to Action.
 */
#include "shell/CDelFolderAction.h"

CDelFolderAction::~CDelFolderAction() = default;

void CDelFolderAction::run() {}

void CDelFolderAction::dispose() { rcp::application::Action::dispose(); }
