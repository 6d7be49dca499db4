// A stand-in process for tests: it says it runs (one byte on its standard
// output: by then the system shows its name and arguments), then does
// nothing until its standard input closes. Tests copy it under the name they
// need (a process is named after its executable) and start it with the
// arguments they need.

#include <unistd.h>

int main() {
  if (::write(1, "r", 1) != 1) return 1;
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  return 0;
}
