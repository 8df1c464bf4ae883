#include <cstdio>

int main(int argc, char** argv) {
  if (argc >= 3) {
    std::fprintf(stderr, "mvn: command-line conversion is not available yet\n");
    return 1;
  }
  std::fprintf(stderr, "mvn: the main window is not available yet\n");
  return 1;
}
