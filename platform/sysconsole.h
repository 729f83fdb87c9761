/* The console around the program: how standard output reaches it, and the closing pause.
 * One implementation per platform, with these signatures, chosen by the build. */
#ifndef SYSCONSOLE_H
#define SYSCONSOLE_H

/* Makes standard output behave as on a console: each printf written out before it returns
 * while standard output is a terminal; block-buffered otherwise. */
void sysconsoleinit(void);

/* Whether standard error is a terminal, where progress may be shown and overwritten. */
bool sysconsoleerrortty(void);

/* The command "PAUSE": while standard input is a terminal, prompt and wait for one key;
 * otherwise return at once. Its result, like the command's, is nobody's concern. */
void syspause(void);

#endif
