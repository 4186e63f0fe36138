/*
 * tclmutex.h --
 *
 *	A lock of one Tcl_Mutex for the length of a block: taken when the
 *	guard is made, released when it goes, on every path out.
 */

#ifndef CAPSULE_TCLMUTEX_H
#define CAPSULE_TCLMUTEX_H

#include <tcl.h>

struct TclMutexLock {
    explicit TclMutexLock(Tcl_Mutex *mutexPtr) : mutex(mutexPtr)
    {
	Tcl_MutexLock(mutex);
    }
    TclMutexLock(const TclMutexLock &) = delete;
    TclMutexLock &operator=(const TclMutexLock &) = delete;
    ~TclMutexLock() { Tcl_MutexUnlock(mutex); }

private:
    Tcl_Mutex *mutex;
};

#endif /* CAPSULE_TCLMUTEX_H */
