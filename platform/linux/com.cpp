/*
 * com.cpp --
 *
 *	COM initialisation for one command. Linux has no COM: the desktop
 *	commands' Linux side needs no per-thread set-up, so nothing is done
 *	and nothing is due afterwards.
 */

#include "platform/platform.h"

bool
PlatformComInitialize(void)
{
    return false;
}

void
PlatformComUninitialize(void)
{
}
