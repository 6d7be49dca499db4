// A stand-in process for tests: it does nothing until its standard input
// closes, then ends. Tests copy it under the name they need (a process is
// named after its executable) and start it with the arguments they need.

#include <unistd.h>

int main() {
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  return 0;
}
