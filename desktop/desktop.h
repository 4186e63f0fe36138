/*
 * desktop.h --
 *
 *	The desktop commands and the process command: what the command
 *	registration calls in. Each command's procedure is defined in its
 *	own component of this folder; argument parsing, keyword tables,
 *	results and messages are one code for every platform, and every
 *	operating-system call goes through platform/.
 */

#ifndef CAPSULE_DESKTOP_DESKTOP_H
#define CAPSULE_DESKTOP_DESKTOP_H

#include <tcl.h>

/* ---- Library probe, shortcuts, special folders ------------------------ */

/* ---- Drives, GUIDs, recycle bin, shell execute, redirection, process -- */

#endif /* CAPSULE_DESKTOP_DESKTOP_H */
