/*
 * platform.h --
 *
 *	The operating-system layer. Every call into the operating system
 *	that the runtime makes goes through a procedure declared here, named
 *	by what it is for; platform/linux/ and platform/windows/ implement
 *	them.
 */

#ifndef CAPSULE_PLATFORM_PLATFORM_H
#define CAPSULE_PLATFORM_PLATFORM_H

#endif /* CAPSULE_PLATFORM_PLATFORM_H */
