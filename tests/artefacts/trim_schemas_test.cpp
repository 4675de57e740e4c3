// The build-time schema trimmer on tiny schema sets: it stops on every
// construct it does not follow and trims what it does.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/support.h"
#include "tests/support/temp_folder.h"

namespace {

using lr::test::slurp;
using lr::test::TempFolder;

// A code of -1 means that the tool never started, which matches neither the 0 nor the 1 that the
// tests expect.
struct Trimmed {
  int code = -1;
  std::string err;
  std::string out;  // the generated source
};

// The tool on root.xsd (entry, root element Doc of urn:t) and, when given,
// other.xsd.
Trimmed trim(const std::string& root, const std::string& other) {
  TempFolder tmp("lr-trim");
  tmp.write("root.xsd", root);
  std::vector<std::string> args{
      LR_TRIM_SCHEMAS, (tmp.dir() / "out.cpp").string(), tmp.dir().string(), "t|root.xsd|urn:t|Doc", "--", "root.xsd"};
  // Without a second text the set is root.xsd alone, and "other.xsd" is not passed at all.
  if (!other.empty()) {
    tmp.write("other.xsd", other);
    args.emplace_back("other.xsd");
  }
  // The pointers lead into the strings of args, so args must not change from here on. The null
  // pointer at the end marks the end of the list for posix_spawn.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string err = (tmp.dir() / "stderr").string();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Standard error goes to a file, not a pipe, so the tool cannot block on a full pipe while this
  // process only waits for it.
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Trimmed r;
  pid_t pid = -1;
  // posix_spawn returns the error number itself and does not search PATH, so the tool must be
  // given as a path.
  const int rc = ::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), nullptr);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << argv[0];
    return r;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A tool killed by a signal yields 128 plus its number, for example 139 for signal 11, so a
  // crash is not mistaken for a refusal with code 1.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Both files are read only after the wait, when the tool has finished writing.
  r.err = slurp(err);
  r.out = slurp(tmp.dir() / "out.cpp");
  return r;
}

// A schema of urn:t whose root element Doc has the content `body`, with the
// top-level declarations `top` beside it.
std::string schema(const std::string& body, const std::string& top) {
  // The default namespace is urn:t, so unprefixed names such as type="DocType" refer to this
  // schema. No other prefix than xs is declared, which the case with q:Code relies on.
  return R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns="urn:t" targetNamespace="urn:t">)" + top +
         R"(<xs:element name="Doc" type="DocType"/><xs:complexType name="DocType"><xs:sequence>)" + body +
         "</xs:sequence></xs:complexType></xs:schema>";
}

// No default namespace is declared here, so declarations passed in should refer to xs: types only.
// The target namespace is a parameter because the include case needs a differing one.
std::string other_schema(const std::string& tns, const std::string& top) {
  return R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace=")" + tns + "\">" + top +
         "</xs:schema>";
}

// The content type of the extension: a wildcard, reached through
// ExtensionContent.
constexpr const char* kExtension =
    R"(<xs:element name="ExtensionContent" type="ExtensionContentType"/>)"
    R"(<xs:complexType name="ExtensionContentType"><xs:sequence>)"
    R"(<xs:any namespace="##other" processContents="lax"/></xs:sequence></xs:complexType>)";

// Each case places one construct where Doc reaches it or at the top level of root.xsd. The refusal
// has to be caused by that construct, so the rest of each schema is kept minimal.
TEST(TrimSchemas, RefusesEveryConstructItDoesNotFollow) {
  struct Case {
    const char* what;
    std::string body, top, other;
    const char* message;  // after "root.xsd:<line>: " unless it names other.xsd
  };
  // Shares the target namespace of root.xsd, so redefine and override are refused for what they
  // are and not for a namespace mismatch or an absent file.
  const std::string same_ns_other = other_schema("urn:t", R"(<xs:simpleType name="Code">)"
                                                          R"(<xs:restriction base="xs:token"/></xs:simpleType>)");
  // Two cases depend on reach. Part is referenced by Doc, so the group it heads matters.
  // ExtensionContentType may hold its wildcard below ExtensionContent, but the element Free
  // reaches it by a second way and that is refused.
  const std::vector<Case> cases{
      {"substitution group of a kept head", R"(<xs:element ref="Part"/>)",
       R"(<xs:element name="Part" type="xs:string"/>)"
       R"(<xs:element name="Piece" type="xs:string" substitutionGroup="Part"/>)",
       "", R"(substitutionGroup="Part" refused)"},
      {"redefine", R"(<xs:element name="A" type="xs:string"/>)", R"(<xs:redefine schemaLocation="other.xsd"/>)",
       same_ns_other, "xsd:redefine refused"},
      {"override", R"(<xs:element name="A" type="xs:string"/>)", R"(<xs:override schemaLocation="other.xsd"/>)",
       same_ns_other, "xsd:override refused"},
      {"notation", R"(<xs:element name="A" type="xs:string"/>)", R"(<xs:notation name="png" public="image/png"/>)", "",
       "xsd:notation refused"},
      {"keyref",
       R"(<xs:element name="A" type="xs:string"><xs:keyref name="r" refer="k">)"
       R"(<xs:selector xpath="."/><xs:field xpath="."/></xs:keyref></xs:element>)",
       "", "", "xsd:keyref refused"},
      {"element wildcard", R"(<xs:any namespace="##other" processContents="lax"/>)", "", "", "xsd:any refused"},
      {"attribute wildcard", R"(<xs:element name="A" type="Open"/>)",
       R"(<xs:complexType name="Open"><xs:anyAttribute/></xs:complexType>)", "", "xsd:anyAttribute refused"},
      {"extension's wildcard type used outside the extension",
       R"(<xs:element ref="ExtensionContent"/><xs:element name="Free" type="ExtensionContentType"/>)", kExtension, "",
       "xsd:any refused"},
      {"include of another namespace", R"(<xs:element name="A" type="xs:string"/>)",
       R"(<xs:include schemaLocation="other.xsd"/>)", other_schema("urn:o", ""),
       "xsd:include of other.xsd refused: the included file has another target namespace"},
      {"import of a file outside the set", R"(<xs:element name="A" type="xs:string"/>)",
       R"(<xs:import namespace="urn:x" schemaLocation="elsewhere.xsd"/>)", "",
       "xsd:import of elsewhere.xsd refused: the file is not one of the set"},
      {"reference to nothing declared", R"(<xs:element ref="Missing"/>)", "", "", R"(ref="Missing" refused)"},
      {"undeclared prefix", R"(<xs:element name="A" type="q:Code"/>)", "", "", R"(type="q:Code" refused)"},
      {"unknown element", R"(<xs:element name="A" type="Asserted"/>)",
       R"(<xs:complexType name="Asserted"><xs:assert test="@a"/></xs:complexType>)", "", "xsd:assert refused"},
      {"unknown attribute", R"(<xs:element name="A" type="xs:string" targetNamespace="urn:t"/>)", "", "",
       "attribute targetNamespace of xsd:element refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Trimmed r = trim(schema(c.body, c.top), c.other);
    // A refusal is exit code 1 exactly, which sets it apart from a crash or a failed start.
    EXPECT_EQ(r.code, 1);
    // The message must begin with the file it was found in. The line number after it is not
    // checked.
    EXPECT_NE(r.err.find("trim_schemas: root.xsd:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // A refusal must leave no generated text that a build could go on to compile.
    EXPECT_TRUE(r.out.empty());
  }
}

// From Doc the way leads to ExtensionContent and its type, to the group Lines and through its
// element Line to Code in other.xsd, and through Keyed to Marks. Unused has an attribute wildcard
// that would be refused if reached, so success also shows that unreached declarations do not cause
// a refusal.
TEST(TrimSchemas, KeepsWhatTheRootReaches) {
  // Followed constructs, a wildcard only beneath the extension content, a
  // substitution group among dropped components, and a file that keeps
  // nothing.
  const std::string top = std::string(kExtension) +
                          R"(<xs:include schemaLocation="other.xsd"/>)"
                          R"(<xs:group name="Lines"><xs:sequence><xs:element name="Line" type="Code"/>)"
                          R"(</xs:sequence></xs:group>)"
                          R"(<xs:attributeGroup name="Marks"><xs:attribute name="mark" type="xs:string"/>)"
                          R"(</xs:attributeGroup>)"
                          R"(<xs:complexType name="Unused"><xs:anyAttribute/></xs:complexType>)"
                          R"(<xs:element name="Head" type="xs:string" abstract="true"/>)"
                          R"(<xs:element name="Member" type="xs:string" substitutionGroup="Head"/>)";
  // An xs:unique inside a kept element is accepted, in contrast to the keyref of the refusal test.
  const std::string body = R"(<xs:element ref="ExtensionContent" minOccurs="0"/><xs:group ref="Lines"/>)"
                           R"(<xs:element name="Keyed"><xs:complexType><xs:sequence>)"
                           R"(<xs:element name="K" type="xs:string" maxOccurs="unbounded"/></xs:sequence>)"
                           R"(<xs:attributeGroup ref="Marks"/></xs:complexType>)"
                           R"(<xs:unique name="u"><xs:selector xpath="K"/><xs:field xpath="."/></xs:unique>)"
                           R"(</xs:element>)";
  // Code is reached and Spare is not, although both stand in other.xsd, so trimming works by
  // declaration and not by file.
  const Trimmed r =
      trim(schema(body, top), other_schema("urn:t", R"(<xs:simpleType name="Code"><xs:restriction base="xs:token"/>)"
                                                    R"(</xs:simpleType><xs:simpleType name="Spare">)"
                                                    R"(<xs:restriction base="xs:token"/></xs:simpleType>)"));
  // Fatal, because the searches below say nothing about the output of a failed run.
  ASSERT_EQ(r.code, 0) << r.err;
  // A successful run has to be silent, so even a warning fails the test.
  EXPECT_EQ(r.err, "");
  for (const char* kept : {"t/root.xsd", "t/other.xsd", "ExtensionContentType", "Lines", "Marks", "Code"})
    EXPECT_NE(r.out.find(kept), std::string::npos) << kept;
  // These are plain, case-sensitive searches over the whole generated source. A dropped name must
  // not occur even inside a longer word: "Header" anywhere in the output would trip the search for
  // "Head".
  for (const char* dropped : {"Unused", "Head", "Member", "Spare"})
    EXPECT_EQ(r.out.find(dropped), std::string::npos) << dropped;
}

}  // namespace
