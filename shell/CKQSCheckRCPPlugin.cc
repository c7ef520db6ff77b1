#include "shell/CKQSCheckRCPPlugin.h"

CKQSCheckRCPPlugin::~CKQSCheckRCPPlugin() = default;

// The module has nothing to do at either hook.
void CKQSCheckRCPPlugin::pluginHook1(std::int32_t /*value*/) {}
void CKQSCheckRCPPlugin::pluginHook2(std::int32_t /*value*/) {}
