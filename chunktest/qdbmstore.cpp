#include "qdbmstore.h"

#include "qdbmapi.h"

static const char qdbmstorefile[] = "test.qdbm";

/* The open modes are part of the database's contract: never DP_OTRUNC, so earlier records stay. */
static_assert((DP_OWRITER | DP_OCREAT) == 6 && DP_OREADER == 1 && DP_DOVER == 0,
              "Depot's open and put modes");

int qdbmstore(const char *key, const char *value) {
  DEPOT *depot = qdbmapi.dpopen(qdbmstorefile, DP_OWRITER | DP_OCREAT, -1);
  if (depot == nullptr) return -1;
  qdbmapi.dpput(depot, key, -1, value, -1, DP_DOVER);
  return qdbmapi.dpclose(depot) != 0 ? 0 : -1;
}

char *qdbmfetch(const char *key) {
  DEPOT *depot = qdbmapi.dpopen(qdbmstorefile, DP_OREADER, -1);
  if (depot == nullptr) return nullptr;
  char *value = qdbmapi.dpget(depot, key, -1, 0, -1, nullptr);
  qdbmapi.dpclose(depot);
  return value;
}
