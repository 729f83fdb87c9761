#include "qdbmstore.h"

#include "qdbmapi.h"
#include "syssignal.h"

static const char qdbmstorefile[] = "test.qdbm";

/* Interrupts are held from before the open to after the close: a writer ended in between can
 * leave a database Depot refuses from then on. */
int qdbmstore(const char *key, const char *value) {
  syssignalhold(qdbmstorefile);
  DEPOT *depot = qdbmapi.dpopen(qdbmstorefile, DP_OWRITER | DP_OCREAT, -1);
  int status = -1;
  if (depot != nullptr) {
    qdbmapi.dpput(depot, key, -1, value, -1, DP_DOVER);
    status = qdbmapi.dpclose(depot) != 0 ? 0 : -1;
  }
  syssignalrelease();
  return status;
}

char *qdbmfetch(const char *key) {
  syssignalhold(qdbmstorefile);
  DEPOT *depot = qdbmapi.dpopen(qdbmstorefile, DP_OREADER, -1);
  char *value = nullptr;
  if (depot != nullptr) {
    value = qdbmapi.dpget(depot, key, -1, 0, -1, nullptr);
    qdbmapi.dpclose(depot);
  }
  syssignalrelease();
  return value;
}
