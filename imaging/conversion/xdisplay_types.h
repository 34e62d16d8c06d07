// The pixel forms live with the returned data of the image server, which the
// converters build on; this name stays for the display code that includes it.
#pragma once
#include "imaging/server/xdisplay_types.h"
