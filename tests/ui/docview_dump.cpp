// Test helper: loads the given files as the window does and prints the
// answer the page gets for them: {"docs": [DocView…], "errors": […]}.
// With "--code-lists" alone it prints the code lists of app_info instead.
#include <iostream>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/docs/docs.h"
#include "core/codes/codes.h"

int main(int argc, char** argv) try {
  if (argc == 2 && std::string_view(argv[1]) == "--code-lists") {
    std::cout << lr::code_lists_json().dump() << "\n";
    return 0;
  }
  std::vector<std::filesystem::path> paths(argv + 1, argv + argc);
  lr::IdCounter ids;
  lr::LoadOutcome out = lr::load_documents(ids, paths);
  nlohmann::json docs = nlohmann::json::array(), errors = nlohmann::json::array();
  for (const lr::Document& d : out.documents) docs.push_back(lr::to_json(lr::document_view(d)));
  for (const lr::OpenError& e : out.errors) errors.push_back({{"message", e.message}, {"path", e.path}});
  std::cout << nlohmann::json{{"docs", docs}, {"errors", errors}}.dump() << "\n";
  return 0;
} catch (const std::exception& e) {
  std::cerr << "docview_dump: " << e.what() << "\n";
  return 1;
}
