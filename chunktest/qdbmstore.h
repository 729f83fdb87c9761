/* The record store: the program's only contact with the Depot database "test.qdbm" in the
 * working directory. Each call opens the database, does one thing and closes it again. Both
 * are called only while qdbmapi is bound. */
#ifndef QDBMSTORE_H
#define QDBMSTORE_H

/* Stores the value under the key, both measured up to their first zero byte, replacing any
 * value the key had; the database is created when it is missing. 0 when the database opened
 * and its close succeeded, -1 otherwise. */
int qdbmstore(const char *key, const char *value);

/* The value stored under the key, zero-terminated, in a region the caller releases through
 * qdbmapi.cbfree; null when the database cannot be opened or holds no record under the key. */
char *qdbmfetch(const char *key);

#endif
