// The watcher's Windows files take paths and names between the watcher's
// text, in the ANSI code page as the board file layer takes it, and
// Windows' UTF-16, and a Windows error as an errno value, from the layer's
// Windows helpers, so that a name reads the same to both. Windows only.
#ifndef CALDEX_WATCHER_WINDOWS_NAMES_H_
#define CALDEX_WATCHER_WINDOWS_NAMES_H_

#include "common/windows_system.h"

#endif  // CALDEX_WATCHER_WINDOWS_NAMES_H_
