#include <cstdio>

int main() {
  std::fputs("quorvane\n", stdout);
  return 0;
}
