/* A Vista folder Debian's QDBM writes, in a file of its own: vista.h renames Villa's calls to
 * Vista's, which the rest of the layout tests call as Villa's. */
#include <gtest/gtest.h>

#include <string>

#include <vista.h>

#include "layoutvista.h"

void lyvistawrite(const std::string &path, int n) {
  VILLA *vista = vlopen(path.c_str(), VL_OWRITER | VL_OCREAT | VL_OTRUNC, VL_CMPLEX);
  ASSERT_NE(vista, nullptr) << dperrmsg(dpecode);
  for (int i = 0; i < n; i++) {
    const std::string k = std::to_string(i * 7 % n);
    EXPECT_TRUE(vlput(vista, k.data(), static_cast<int>(k.size()), "value", 5, VL_DDUP));
  }
  EXPECT_TRUE(vlclose(vista));
}
