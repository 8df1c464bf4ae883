#include <cstdio>

int main() {
  std::fprintf(stderr, "Perdix: not available yet\n");
  return 1;
}
