/* A folder held open, so that the names in it are found in that very folder, whatever its path
 * comes to name meanwhile (a folder renamed, a link put in its place): every name is looked at,
 * made, moved or removed relative to it, and no link is followed, at the folder or in it (on
 * Windows, where a path is all there is, a reparse point is refused wherever one is met). What
 * qdbmcheck writes into a user's folder, and reads there, goes through it. Paths are UTF-8.
 * One implementation per platform, with these signatures, chosen by the build. */
#ifndef SYSFOLDER_H
#define SYSFOLDER_H

#include <string>
#include <vector>

#include "sysfile.h"

struct sysfolder {
  std::string path;  /* as opened: for the words of a failure, and for a child (sysfolderenter) */
  std::string id;    /* what the folder is, whatever its name: "DEVICE:INODE" (Windows: the
                        volume's serial number and the file index) */
  std::string owner; /* "" when it belongs to the user running; otherwise who owns it (as
                        sysfileinfo says) */
  bool open = false; /* every user may write in it (POSIX: mode o+w; Windows: never said) */
  int fd = -1;       /* POSIX: its descriptor */
};

/* Opens the folder at the path, which must be a folder and no link: 0; or -1 and why ("a
 * symbolic link", "not a folder", or the system's words). */
int sysfolderopen(const std::string &path, sysfolder *folder, std::string *why);
/* The same for a folder of that name in an open one. */
int sysfolderat(const sysfolder &parent, const std::string &name, sysfolder *folder,
                std::string *why);
void sysfolderclose(sysfolder *folder);

/* What the name in the folder is, the name itself and not what a link there points to, with
 * its owner: as sysfilekind. */
int sysfolderlook(const sysfolder &folder, const std::string &name, sysfileinfo *info,
                  std::string *why);
/* The names in the folder, in order, "." and ".." left out. */
int sysfolderlist(const sysfolder &folder, std::vector<std::string> *names, std::string *why);
/* Whether the name is a regular file that may be opened to read, told by the open file: it is
 * looked at first, so that no device is even opened, then opened without following a link or
 * waiting for a writer, and looked at again. 0; -1 and why ("a symbolic link", "a FIFO", "a
 * socket", "a device", "a folder", or the system's words). */
int sysfolderreadable(const sysfolder &folder, const std::string &name, std::string *why);

/* A new folder of that name in the folder, which only its owner may enter, opened. */
int sysfoldermake(const sysfolder &parent, const std::string &name, sysfolder *made,
                  std::string *why);
/* A new file of that name in the folder, with the bytes, as sysfilecreate. */
int sysfoldercreate(const sysfolder &folder, const std::string &name, const std::string &bytes,
                    std::string *why);
/* Gives what the name in one folder is (a file, a folder, a link: never what a link points to)
 * the other name in the other, on the same file system; a file there is replaced, a folder
 * there makes it fail. */
int sysfoldermove(const sysfolder &from, const std::string &name, const sysfolder &to,
                  const std::string &toname, std::string *why);
/* Removes the name from the folder: a file or a link (never what it points to), or a folder
 * with everything in it, no link followed on the way down. 0 also when nothing is there. */
int sysfolderremove(const sysfolder &folder, const std::string &name, std::string *why);

/* Makes the folder at the path the working directory, if it is the folder of that id (a child
 * given a folder by the parent that opened it): then relative names are found in it, whatever
 * its path comes to name. 0; or -1 and why, and the working directory is unchanged or no
 * folder of the path's. */
int sysfolderenter(const std::string &path, const std::string &id, std::string *why);

#endif
