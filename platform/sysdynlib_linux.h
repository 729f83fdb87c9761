/* The part of sysdynlib.h that POSIX's dlopen family cannot answer, which sysdynlib_linux.cpp
 * takes from Linux's loader, the ELF format and /proc; the rest is in sysdynlib_posix.cpp. */
#ifndef SYSDYNLIB_LINUX_H
#define SYSDYNLIB_LINUX_H

#if !defined(__linux__)
#error "sysdynlib needs the loader's search path and the files it loaded: see sysdynlib_linux.cpp"
#endif

#endif
