// Build-time tool: derives, from the carried UBL schemas, the trimmed set for one
// document root: only the top-level components that the root element reaches
// through type, base, ref, itemType and memberTypes references, without
// comments, annotations and whitespace between elements, and without the
// imports of files that then contribute nothing. The components kept are
// unchanged, so a document that reaches no wildcard and names no type by
// xsi:type is judged exactly as by the whole set. Wildcards (the UBL extension
// content) and xsi:type need the whole set; the program chooses which applies.
// Any construct the trimming does not follow stops the tool (see Checker),
// so that a changed schema cannot lose what a document may use unnoticed.
//
// Usage: trim_schemas <output.cpp> <artefact dir> <set>|<entry>|<root ns>|<root name>... -- <file>...
// Entry and files are paths relative to the artefact dir; the output carries
// each set's files as "<set>/<file name>", in kTrimmedFiles.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/artefacts/embedded.h"
#include "generated_source.h"

namespace {

constexpr const char* kXs = "http://www.w3.org/2001/XMLSchema";

using Key = std::tuple<char, std::string, std::string>;  // kind, namespace, local name

struct File {
  std::string path;  // relative to the artefact dir
  std::string name;  // last segment
  xmlDocPtr doc = nullptr;
  std::string tns;
};

std::string text_of(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

std::string attr(xmlNodePtr n, const char* name) {
  xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
  std::string s = text_of(v);
  xmlFree(v);
  return s;
}

bool is_xs(xmlNodePtr n, const char* local = nullptr) {
  return n->type == XML_ELEMENT_NODE && n->ns && std::strcmp(text_of(n->ns->href).c_str(), kXs) == 0 &&
         (!local || std::strcmp(reinterpret_cast<const char*>(n->name), local) == 0);
}

// Component kind of a top-level declaration or of what a ref= names.
char kind_of(const char* local) {
  static const std::map<std::string, char> kinds{{"element", 'e'},    {"attribute", 'a'}, {"complexType", 't'},
                                                 {"simpleType", 't'}, {"group", 'g'},     {"attributeGroup", 'G'}};
  auto it = kinds.find(local);
  return it == kinds.end() ? 0 : it->second;
}

bool resolve(xmlNodePtr at, const std::string& qname, std::pair<std::string, std::string>& out) {
  const auto colon = qname.find(':');
  const std::string prefix = colon == std::string::npos ? "" : qname.substr(0, colon);
  xmlNsPtr ns = xmlSearchNs(at->doc, at, prefix.empty() ? nullptr : reinterpret_cast<const xmlChar*>(prefix.c_str()));
  if (!ns && !prefix.empty()) return false;
  out = {ns ? text_of(ns->href) : "", colon == std::string::npos ? qname : qname.substr(colon + 1)};
  return true;
}

// The components that the node `n` itself names.
void named_by(xmlNodePtr n, std::vector<Key>& out) {
  std::pair<std::string, std::string> q;
  for (const char* a : {"type", "base", "itemType"}) {
    const std::string v = attr(n, a);
    if (!v.empty() && resolve(n, v, q)) out.emplace_back('t', q.first, q.second);
  }
  std::istringstream members(attr(n, "memberTypes"));
  for (std::string m; members >> m;)
    if (resolve(n, m, q)) out.emplace_back('t', q.first, q.second);
  const std::string ref = attr(n, "ref");
  if (!ref.empty() && resolve(n, ref, q))
    if (const char k = kind_of(reinterpret_cast<const char*>(n->name))) out.emplace_back(k, q.first, q.second);
}

// The components that the declaration `n` and everything inside it name.
void references(xmlNodePtr n, std::vector<Key>& out) {
  if (n->type != XML_ELEMENT_NODE) return;
  named_by(n, out);
  for (xmlNodePtr c = n->children; c; c = c->next) references(c, out);
}

// Comments, annotations and whitespace-only text: nothing a validator reads.
void strip(xmlNodePtr n) {
  while (n) {
    xmlNodePtr next = n->next;
    const bool drop = n->type == XML_COMMENT_NODE || n->type == XML_PI_NODE || is_xs(n, "annotation") ||
                      (n->type == XML_TEXT_NODE && xmlIsBlankNode(n));
    if (drop) {
      xmlUnlinkNode(n);
      xmlFreeNode(n);
    } else if (n->type == XML_ELEMENT_NODE) {
      strip(n->children);
    }
    n = next;
  }
}

std::string last_segment(const std::string& p) {
  const auto cut = p.find_last_of("/\\");
  return cut == std::string::npos ? p : p.substr(cut + 1);
}

// What the trimming follows and what stops it. The refusals name the file,
// line and construct; the tool then writes nothing.
//
// Followed: the six kinds of top-level component, reached through type,
// base, ref (element, attribute, group, attributeGroup), itemType and
// memberTypes; xsd:include of a file of the same namespace and xsd:import.
// Carried along unchanged inside a kept component: model groups, content
// models, facets, key and unique (they name nothing outside their element),
// abstract, block and final (they only narrow what xsi:type and substitution
// allow, and a document with an xsi attribute is judged by the whole set).
// Refused: the elements below, substitutionGroup on a kept head or member, a
// wildcard a document reaches without naming the extension content, an
// include of another namespace, an include or import of a file outside the
// set, a reference to nothing the set declares, and any other element or
// attribute of the schema language.
const std::map<std::string, const char*> kRefusedElements{
    {"redefine", "it changes components of another file"},
    {"override", "it changes components of another file"},
    {"notation", "NOTATION values name it, which the trimming does not follow"},
    {"keyref", "the trimming does not follow its refer"},
    {"any", "outside the extension content, a wildcard admits declarations that the trimming drops"},
    {"anyAttribute", "outside the extension content, a wildcard admits declarations that the trimming drops"},
};

// Elements of the schema language carried along inside a kept component.
// Annotations are skipped as a whole.
const std::set<std::string> kFollowedElements{
    "element", "attribute",    "complexType",    "simpleType",    "group",        "attributeGroup", "all",
    "choice",  "sequence",     "complexContent", "simpleContent", "extension",    "restriction",    "list",
    "union",   "key",          "unique",         "selector",      "field",        "enumeration",    "fractionDigits",
    "length",  "maxExclusive", "maxInclusive",   "maxLength",     "minExclusive", "minInclusive",   "minLength",
    "pattern", "totalDigits",  "whiteSpace"};

// Attributes without a namespace on those elements; any other may name
// something (as defaultAttributes or a local targetNamespace do).
const std::set<std::string> kSchemaAttributes{
    "id", "targetNamespace", "elementFormDefault", "attributeFormDefault", "blockDefault", "finalDefault", "version"};
const std::set<std::string> kComponentAttributes{
    // naming other components (substitutionGroup is refused where it matters)
    "type", "base", "ref", "itemType", "memberTypes", "substitutionGroup",
    // naming nothing
    "id", "name", "minOccurs", "maxOccurs", "use", "default", "fixed", "form", "nillable", "abstract", "block", "final",
    "mixed", "value", "namespace", "schemaLocation", "processContents", "xpath"};

// What lies beneath an element named with one of lr::kWholeSetElementWords never
// meets the trimmed set, so its wildcard may stay.
bool names_whole_set(xmlNodePtr n) {
  if (!is_xs(n, "element")) return false;
  const std::string name = attr(n, "name"), ref = attr(n, "ref");
  const std::string local = name.empty() ? ref.substr(ref.find(':') + 1) : name;
  for (std::string_view w : lr::kWholeSetElementWords)
    if (local.find(w) != std::string::npos) return true;
  return false;
}

class Checker {
 public:
  Checker(const std::vector<File>& files, const std::map<Key, xmlNodePtr>& components)
      : files_(files), components_(components) {}

  // Constructs of the files themselves, reached or not: what changes or
  // brings in components of other files.
  void check_files() {
    std::map<std::string, const File*> by_name;
    for (const File& f : files_) by_name[f.name] = &f;
    for (const File& f : files_) {
      xmlNodePtr schema = xmlDocGetRootElement(f.doc);
      check_attributes(f, schema, kSchemaAttributes);
      for (xmlNodePtr c = schema->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE || is_xs(c, "annotation")) continue;
        const std::string local = reinterpret_cast<const char*>(c->name);
        if (!is_xs(c) || !(kind_of(local.c_str()) || local == "import" || local == "include")) {
          refuse_element(f, c);
          continue;
        }
        if (local != "import" && local != "include") continue;
        check_attributes(f, c, kComponentAttributes);
        const std::string location = attr(c, "schemaLocation");
        auto it = by_name.find(last_segment(location));
        if (!location.empty() && it == by_name.end())
          refuse(f, c, "xsd:" + local + (" of " + location), "the file is not one of the set");
        else if (local == "include" && it != by_name.end() && it->second->tns != f.tns)
          refuse(f, c, "xsd:include of " + location, "the included file has another target namespace");
      }
    }
  }

  // The kept components: `plain` are those a document reaches without
  // naming the extension content, the rest lie only beneath it.
  void check_components(const std::set<Key>& reached, const Key& root) {
    std::set<Key> plain;
    std::vector<Key> work{root};
    while (!work.empty()) {
      const Key k = work.back();
      work.pop_back();
      auto it = components_.find(k);
      if (it == components_.end() || !plain.insert(k).second) continue;
      check(it->second, true, &work);
    }
    for (const Key& k : reached)
      if (!plain.count(k)) check(components_.at(k), false, nullptr);
    // A member of a substitution group stands where its head may; the
    // trimming keeps the head without its members.
    for (const auto& [k, n] : components_) {
      const std::string head = attr(n, "substitutionGroup");
      std::pair<std::string, std::string> q;
      if (std::get<0>(k) != 'e' || head.empty()) continue;
      if (reached.count(k) || !resolve(n, head, q) || reached.count({'e', q.first, q.second}))
        refuse(file_of(n), n, "substitutionGroup=\"" + head + "\"", "the trimming does not follow substitution groups");
    }
  }

  bool ok() const { return refusals_ == 0; }

 private:
  const File& file_of(xmlNodePtr n) const {
    for (const File& f : files_)
      if (f.doc == n->doc) return f;
    return files_.front();
  }

  void refuse(const File& f, xmlNodePtr n, const std::string& construct, const char* why) {
    std::fprintf(stderr, "trim_schemas: %s:%ld: %s refused: %s\n", f.path.c_str(), xmlGetLineNo(n), construct.c_str(),
                 why);
    ++refusals_;
  }

  void refuse_element(const File& f, xmlNodePtr n) {
    const std::string local = reinterpret_cast<const char*>(n->name);
    if (!is_xs(n)) return refuse(f, n, "element " + local, "it is not of the schema language");
    auto it = kRefusedElements.find(local);
    refuse(f, n, "xsd:" + local, it != kRefusedElements.end() ? it->second : "the trimming does not know it");
  }

  void check_attributes(const File& f, xmlNodePtr n, const std::set<std::string>& known) {
    for (xmlAttrPtr a = n->properties; a; a = a->next) {
      const std::string name = reinterpret_cast<const char*>(a->name);
      if (!a->ns && !known.count(name))
        refuse(f, n, "attribute " + name + " of xsd:" + reinterpret_cast<const char*>(n->name),
               "the trimming does not know it");
    }
  }

  // A reference must name a component of the set or a built-in type.
  void check_reference(const File& f, xmlNodePtr n, char kind, const char* attribute, const std::string& qname) {
    std::pair<std::string, std::string> q;
    if (resolve(n, qname, q) && ((kind == 't' && q.first == kXs) || components_.count({kind, q.first, q.second})))
      return;
    refuse(f, n, std::string(attribute) + "=\"" + qname + "\"", "it names nothing the set declares");
  }

  // Checks `n` and what lies inside it; while `plain`, adds what it names to
  // `work` (the components a document reaches without the extension content).
  void check(xmlNodePtr n, bool plain, std::vector<Key>* work) {
    const File& f = file_of(n);
    if (is_xs(n, "annotation")) return;
    const std::string local = reinterpret_cast<const char*>(n->name);
    if (!is_xs(n) || (!kFollowedElements.count(local) && (plain || (local != "any" && local != "anyAttribute"))))
      return refuse_element(f, n);
    check_attributes(f, n, kComponentAttributes);
    plain = plain && !names_whole_set(n);
    for (const char* a : {"type", "base", "itemType"})
      if (const std::string v = attr(n, a); !v.empty()) check_reference(f, n, 't', a, v);
    std::istringstream members(attr(n, "memberTypes"));
    for (std::string m; members >> m;) check_reference(f, n, 't', "memberTypes", m);
    if (const std::string ref = attr(n, "ref"); !ref.empty()) check_reference(f, n, kind_of(local.c_str()), "ref", ref);
    if (plain) named_by(n, *work);
    for (xmlNodePtr c = n->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) check(c, plain, work);
  }

  const std::vector<File>& files_;
  const std::map<Key, xmlNodePtr>& components_;
  int refusals_ = 0;
};

// Appends the trimmed texts of one set to `out`, their names to `names`.
bool trim_set(const std::string& dir, const std::vector<std::string>& paths, const std::string& set,
              const std::string& entry, const Key& root, std::ostream& out, std::vector<std::string>& names) {
  std::vector<File> files;
  // Frees the documents on every way out.
  struct Docs {
    std::vector<File>& files;
    ~Docs() {
      for (auto& f : files) xmlFreeDoc(f.doc);
    }
  } docs{files};
  std::map<Key, xmlNodePtr> components;
  for (const std::string& path : paths) {
    File f{path, last_segment(path)};
    f.doc = xmlReadFile((dir + "/" + f.path).c_str(), nullptr, XML_PARSE_NONET);
    if (!f.doc || !xmlDocGetRootElement(f.doc)) {
      std::fprintf(stderr, "trim_schemas: cannot read %s/%s\n", dir.c_str(), path.c_str());
      xmlFreeDoc(f.doc);
      return false;
    }
    xmlNodePtr schema = xmlDocGetRootElement(f.doc);
    f.tns = attr(schema, "targetNamespace");
    for (xmlNodePtr c = schema->children; c; c = c->next)
      if (is_xs(c))
        if (const char k = kind_of(reinterpret_cast<const char*>(c->name)); k && !attr(c, "name").empty())
          components[{k, f.tns, attr(c, "name")}] = c;
    files.push_back(std::move(f));
  }

  std::set<Key> reached;
  std::vector<Key> work{root};
  while (!work.empty()) {
    const Key k = work.back();
    work.pop_back();
    auto it = components.find(k);
    if (it == components.end() || !reached.insert(k).second) continue;
    references(it->second, work);
  }
  if (!reached.count(root)) {
    std::fprintf(stderr, "trim_schemas: root element %s not declared\n", std::get<2>(root).c_str());
    return false;
  }
  Checker checker(files, components);
  checker.check_files();
  checker.check_components(reached, root);
  if (!checker.ok()) return false;

  // A file is needed when it keeps a component: a kept component names only
  // namespaces that its own file imports, so the imports of such files suffice.
  std::map<std::string, std::size_t> by_name;
  for (std::size_t i = 0; i < files.size(); ++i) by_name[files[i].name] = i;
  std::vector<bool> keeps(files.size(), false);
  for (std::size_t i = 0; i < files.size(); ++i)
    for (xmlNodePtr c = xmlDocGetRootElement(files[i].doc)->children; c; c = c->next)
      if (is_xs(c) && kind_of(reinterpret_cast<const char*>(c->name)) &&
          reached.count({kind_of(reinterpret_cast<const char*>(c->name)), files[i].tns, attr(c, "name")}))
        keeps[i] = true;

  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!keeps[i] && files[i].path != entry) continue;
    xmlNodePtr schema = xmlDocGetRootElement(files[i].doc);
    for (xmlNodePtr c = schema->children; c;) {
      xmlNodePtr next = c->next;
      bool drop = false;
      if (is_xs(c, "import") || is_xs(c, "include")) {
        auto it = by_name.find(last_segment(attr(c, "schemaLocation")));
        drop = it != by_name.end() && !keeps[it->second];
      } else if (is_xs(c) && !attr(c, "name").empty()) {
        const char k = kind_of(reinterpret_cast<const char*>(c->name));
        drop = k && !reached.count({k, files[i].tns, attr(c, "name")});
      }
      if (drop) {
        xmlUnlinkNode(c);
        xmlFreeNode(c);
      }
      c = next;
    }
    strip(files[i].doc->children);
    xmlChar* mem = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(files[i].doc, &mem, &size, "UTF-8");
    const std::string bytes(reinterpret_cast<const char*>(mem), static_cast<std::size_t>(size));
    xmlFree(mem);
    out << "static const char t" << names.size() << "[] =\n";
    write_literal(out, bytes);
    out << ";\n\n";
    names.push_back(set + "/" + files[i].name);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // <out.cpp> <dir> <set>|<entry>|<root ns>|<root name> ... -- <file>...
  int sep = 3;
  while (sep < argc && std::strcmp(argv[sep], "--") != 0) ++sep;
  if (argc < 4 || sep >= argc) {
    std::fprintf(stderr, "usage: trim_schemas <out.cpp> <dir> <set>|<entry>|<root ns>|<root name>... -- <file>...\n");
    return 2;
  }
  const std::string out_path = argv[1], dir = argv[2];
  const std::vector<std::string> paths(argv + sep + 1, argv + argc);
  std::ostringstream out;
  out << "// Generated from the carried schemas at build time; do not edit.\n"
         "#include \"core/artefacts/embedded.h\"\n\n"
         "namespace lr::artefacts_detail {\n\n";
  std::vector<std::string> names;
  for (int i = 3; i < sep; ++i) {
    std::vector<std::string> spec;
    std::stringstream parts(argv[i]);
    for (std::string p; std::getline(parts, p, '|');) spec.push_back(p);
    if (spec.size() != 4) {
      std::fprintf(stderr, "trim_schemas: bad set %s\n", argv[i]);
      return 2;
    }
    if (!trim_set(dir, paths, spec[0], spec[1], Key{'e', spec[2], spec[3]}, out, names)) return 1;
  }
  write_table(out, "kTrimmedFiles", "kTrimmedFileCount", "t", names);
  return write_if_changed(out_path, out.str());
}
