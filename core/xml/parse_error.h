#pragma once
// The parser's faults as German sentences.

#include <string>

#include <libxml/xmlerror.h>

namespace lr::xml {

// "Zeile 3, Spalte 7: Attributwert nicht abgeschlossen (libxml2-Fehler 40)";
// without line when the fault has no position. Faults outside the parser and
// its namespaces keep libxml2's own text.
std::string describe_parse_error(const xmlError& err);

}  // namespace lr::xml
