/* The program's arguments as the rest of the program reads them.
 * One implementation per platform, with this signature, chosen by the build. */
#ifndef SYSARGUMENTS_H
#define SYSARGUMENTS_H

#include <string>
#include <vector>

/* The program's arguments after its name, as UTF-8 (Windows reads them off its wide command
 * line, where the C runtime's argv has the ANSI code page's). */
std::vector<std::string> sysarguments(int argc, char **argv);

#endif
