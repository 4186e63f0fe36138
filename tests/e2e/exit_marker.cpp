// Preloaded into the runtime by the end-to-end tests: registers a process
// exit handler that writes a marker line to standard error. A process that
// ends through exit() (Tcl_Exit included) shows the marker; one that ends
// at once, as fatal start-up errors and panics must, does not.

#include <cstdlib>
#include <unistd.h>

static void
WriteMarker()
{
    static const char marker[] = "capsule-exit-marker\n";
    ssize_t n = write(2, marker, sizeof(marker) - 1);
    (void) n;
}

__attribute__((constructor)) static void
InstallMarker()
{
    std::atexit(WriteMarker);
}
