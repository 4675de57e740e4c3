// Process entry: hands the arguments to app_main and ends with its code.
#include <iostream>
#include <string>
#include <vector>

#include "app/main/app_main.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  const int code = lr::app_main(args, std::cout, std::cerr);
  std::cout.flush();
  return code;
}
