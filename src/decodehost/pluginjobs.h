#pragma once
// The image plug-ins' jobs in mvndecode: a library's formats (answered by
// the server, which keeps the library loaded for the workers it forks), and
// in a worker a read (its declared size first, which sizes the limits), the
// content tests of all of a library's formats at once, and a write. Each
// runs one cycle of the plug-in's C interface (iexplugin_abi.h) over the
// program's stream and parameters.
//
//   kinds[TJobKind::PluginRead] = PluginJobKind(TJobKind::PluginRead);
#include "platform/childhost.h"

// How the host serves a plug-in job of this kind (Describe, PluginRead,
// PluginTry, PluginWrite).
THostJobKind PluginJobKind(childproto::TJobKind kind);
