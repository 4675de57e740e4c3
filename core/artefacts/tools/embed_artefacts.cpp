// Build-time tool: writes one C++ source that carries the given artefact files
// as string literals, so the program never reads them from disk.
// Usage: embed_artefacts <output.cpp> <artefact dir> <relative path>...
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "generated_source.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: embed_artefacts <out.cpp> <dir> <file>...\n");
    return 2;
  }
  const std::string out_path = argv[1];
  const std::string dir = argv[2];
  std::ostringstream out;
  out << "// Generated from the artefact folder at build time; do not edit.\n"
         "#include \"core/artefacts/embedded.h\"\n\n"
         "namespace lr::artefacts_detail {\n\n";
  std::vector<std::string> names;
  for (int i = 3; i < argc; ++i) {
    std::ifstream in(dir + "/" + argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "embed_artefacts: cannot read %s/%s\n", dir.c_str(), argv[i]);
      return 1;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out << "static const char d" << names.size() << "[] =\n";
    write_literal(out, bytes);
    out << ";\n\n";
    names.emplace_back(argv[i]);
  }
  write_table(out, "kFiles", "kFileCount", "d", names);
  return write_if_changed(out_path, out.str());
}
