// The module's single exported function, through which the host obtains
// every object of the module by key.
#pragma once

#include "shell/framework/IObject.h"

#if defined(_WIN32)
#define KQSCHECK_EXPORT __declspec(dllexport)
#else
#define KQSCHECK_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// A new object for key (NUL-terminated UTF-16; null reads as empty), owned by
// the caller, or null when the module makes nothing under that key.
KQSCHECK_EXPORT sof::framework::IObject* createObject(const sof::framework::XChar* key);

// The function's type, for hosts that look it up by name.
typedef sof::framework::IObject* (*CreateObjectFunction)(const sof::framework::XChar* key);
}
