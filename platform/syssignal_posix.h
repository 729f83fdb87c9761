/* What the POSIX implementations share of interrupts. */
#ifndef SYSSIGNAL_POSIX_H
#define SYSSIGNAL_POSIX_H

#include <signal.h>

/* The interrupts (syssignal.h), which syssignalinit takes over and qdbmcheck's children are
 * ended on. */
inline constexpr int syssignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

#endif
