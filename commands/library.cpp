// SPDX-License-Identifier: MIT
// libtavrinex.so is assembled from the subsystem archives (see CMakeLists.txt); this unit only
// gives the shared library a translation unit of its own.
#include "tavrinex/tavrinex.h"
