/* Run-time library loading: the same results as LoadLibraryA, GetProcAddress and FreeLibrary.
 * One implementation per platform, with these signatures, chosen by the build. */
#ifndef SYSDYNLIB_H
#define SYSDYNLIB_H

/* The generic function pointer type: it converts to any function pointer type without a cast
 * warning, and back to the original type it is called through. */
typedef void (*sysproc)(void);

/* Loads the shared library of that file name, searched for as the platform searches for
 * libraries; a handle, or null on any failure. */
void *sysloadlibrary(const char *file);

/* The function the library exports under exactly that name, or null when it exports none. */
sysproc sysgetsymbol(void *library, const char *name);

/* Gives back the reference sysloadlibrary took; nonzero on success, 0 on failure. */
int sysfreelibrary(void *library);

/* For qdbmcheck, which loads a library in a scratch folder but finds it as the user would. */

/* The name to give sysloadlibrary, from any working directory, for the file that the search
 * for file would find from the folder: the path of the file the search finds in one of its
 * folders (POSIX: the library path and the program's run path, whose relative entries are
 * taken from the folder; Windows: LoadLibrary's order, run from the folder), or file itself
 * when it names a folder or the search finds it elsewhere (POSIX: through the loader's
 * cache), in the buffer; 0, or -1 when it does not fit. */
int sysfindlibrary(const char *file, const char *folder, char *buffer, int size);

/* What keeps the search from reaching all of its folders, in the buffer, or null when nothing
 * does (POSIX: without /proc the loader cannot resolve $ORIGIN, the program's own folder). */
const char *syssearchwarning(char *buffer, int size);

/* For diagnosis only; the loader itself records no detail of a failure. */

/* The platform's own words for why the last sysloadlibrary, of that file, failed; in the buffer.
 * POSIX with glibc: for a file that needs musl's C library, what is wrong in place of the
 * loader's words, which name glibc's libc.so. */
const char *sysloaderror(const char *file, char *buffer, int size);

/* The path of the file the platform loaded for the library, in the buffer; 0, or -1. */
int syslibrarypath(void *library, char *buffer, int size);

/* The path of the file of the loaded library that holds the function, in the buffer; 0, or
 * -1. It is another file than the library's own when the library takes the name from a
 * library it depends on (or, on Windows, forwards it). */
int syssymbolfile(sysproc symbol, char *buffer, int size);

/* The path of the running program's own file, in the buffer; 0, or -1. */
int sysprogrampath(char *buffer, int size);

#endif
