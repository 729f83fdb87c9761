/* Files where the program expects its own, which may be anything a user put there: what is at a
 * path is looked at without following a symbolic link (on Windows, any reparse point), a file
 * is read only when it is a regular one, within a limit and without waiting for a writer, and
 * a new file is made only where nothing is. Paths are UTF-8.
 * One implementation per platform, with these signatures, chosen by the build. */
#ifndef SYSFILE_H
#define SYSFILE_H

#include <cstddef>
#include <cstdio>
#include <string>

/* What a path names, the path itself and not what a link there points to. */
enum { sysfilenone, sysfileregular, sysfilefolder, sysfilelink, sysfileother };

struct sysfileinfo {
  int kind;            /* one of the above */
  unsigned long links; /* a regular file's names: more than 1 when it is hard linked */
  std::string owner;   /* "" when it belongs to the user running; otherwise who owns it, by
                          name, or "user N" (Windows: always "") */
};

/* What is at the path: 0, with sysfilenone when nothing is there (and the system's words for
 * that in why); or -1, with the system's words for why it cannot tell. */
int sysfilekind(const std::string &path, sysfileinfo *info, std::string *why);

/* The bytes of the regular file at the path, when it holds at most limit of them: 0; 1 when
 * nothing is there; otherwise -1 and why in words: "a symbolic link", "a folder", "not a
 * regular file", "larger than N bytes", or the system's. A link is not followed, and a FIFO or
 * a device is not read, nor waited for. */
int sysfileread(const std::string &path, std::size_t limit, std::string *bytes, std::string *why);

/* The same, for a file of any size up to the limit, handed to visit in pieces as it is read
 * rather than held, until visit returns false: what a digest of a file reads it with. */
int sysfilestream(const std::string &path, unsigned long long limit,
                  bool (*visit)(void *context, const char *bytes, std::size_t size), void *context,
                  std::string *why);

/* The regular file at the path, open for reading in binary: a link is not followed, and a
 * FIFO, a device or a folder is refused without a wait (a FIFO's open would wait for a
 * writer), the file looked at through what was opened, in case the path changed meanwhile.
 * Null on failure, and why in words: "a symbolic link", "a FIFO", "a device", "a folder",
 * "not a regular file", or the system's. */
std::FILE *sysfileopen(const std::string &path, std::string *why);

/* A new file at the path, with the bytes: 0; or -1 and the system's words in why, and nothing
 * made. Whatever is already there, a link or a link to nothing among them, is left as it is. */
int sysfilecreate(const std::string &path, const std::string &bytes, std::string *why);

#endif
