/*
 * Answers host() with whatever panel() returns, adding nothing of its own.
 */
#include "hosted/panel/panel.h"
int host() { return panel(); }
