#include "sysarguments.h"

/* The bytes as the system gave them. */
std::vector<std::string> sysarguments(int argc, char **argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}
