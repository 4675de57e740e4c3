// Entry of the window program, which the program becomes for a window start:
// hands the arguments to run_window and ends with its code.
#include <iostream>
#include <string>
#include <vector>

#include "app/window/window.h"
#include "core/xml/tree.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  lr::xml::init_xml_library();  // on the main thread, before any worker parses
  const int code = lr::run_window(args, std::cerr);
  std::cout.flush();
  return code;
}
