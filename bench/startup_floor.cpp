// The floor of bench/startup: a C++ program that links only the C++ runtime and prints one line.

#include <iostream>

int main() {
  std::cout << "corvane\n";
  return 0;
}
