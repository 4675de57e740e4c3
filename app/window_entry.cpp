// Entry of the window program, which the program becomes for a window start:
// hands the arguments to run_window and ends with its code.
#include <iostream>
#include <string>
#include <vector>

#include "app/main/app_main.h"
#include "app/window/window.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  lr::prepare_process();
  const int code = lr::run_window(args, std::cerr);
  std::cout.flush();
  return code;
}
