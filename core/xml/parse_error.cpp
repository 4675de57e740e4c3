#include "core/xml/parse_error.h"

#include <string_view>

namespace lr::xml {

namespace {

// The common faults of documents that are not well-formed; the rest get the
// general sentence with their code.
std::string_view sentence(int code) {
  switch (code) {
    case XML_ERR_NO_MEMORY: return "Zu wenig Arbeitsspeicher zum Lesen der XML";
    case XML_ERR_DOCUMENT_START:
    case XML_ERR_DOCUMENT_EMPTY: return "Kein XML-Inhalt gefunden (Dokument leer oder beginnt nicht mit „<“)";
    case XML_ERR_DOCUMENT_END:
    case XML_ERR_EXTRA_CONTENT: return "Nach dem Wurzelelement folgt weiterer Inhalt";
    case XML_ERR_INVALID_HEX_CHARREF:
    case XML_ERR_INVALID_DEC_CHARREF:
    case XML_ERR_INVALID_CHARREF: return "Ungültige Zeichenreferenz";
    case XML_ERR_INVALID_CHAR: return "Zeichen, das in XML nicht erlaubt ist";
    case XML_ERR_ENTITYREF_NO_NAME:
      return "„&“ ohne Namen einer Entität (ein einzelnes „&“ wird als „&amp;“ geschrieben)";
    case XML_ERR_ENTITYREF_SEMICOL_MISSING: return "Entitätsreferenz ohne abschließendes „;“";
    case XML_ERR_UNDECLARED_ENTITY:
    case XML_WAR_UNDECLARED_ENTITY: return "Verweis auf eine nicht deklarierte Entität";
    case XML_ERR_ENTITY_LOOP: return "Entitäten verweisen im Kreis aufeinander";
    case XML_ERR_UNKNOWN_ENCODING:
    case XML_ERR_UNSUPPORTED_ENCODING:
    case XML_ERR_ENCODING_NAME: return "Zeichenkodierung unbekannt oder nicht unterstützt";
    case XML_ERR_STRING_NOT_STARTED: return "Wert beginnt nicht mit \" oder '";
    case XML_ERR_STRING_NOT_CLOSED: return "Wert nicht mit \" oder ' abgeschlossen";
    case XML_ERR_LT_IN_ATTRIBUTE: return "Zeichen „<“ in einem Attributwert";
    case XML_ERR_ATTRIBUTE_NOT_STARTED: return "Attributwert beginnt nicht mit \" oder '";
    case XML_ERR_ATTRIBUTE_NOT_FINISHED: return "Attributwert nicht abgeschlossen";
    case XML_ERR_ATTRIBUTE_WITHOUT_VALUE: return "Attribut ohne Wert";
    case XML_ERR_ATTRIBUTE_REDEFINED:
    case XML_NS_ERR_ATTRIBUTE_REDEFINED: return "Attribut im selben Element mehrfach angegeben";
    case XML_ERR_COMMENT_NOT_FINISHED: return "Kommentar nicht abgeschlossen";
    case XML_ERR_HYPHEN_IN_COMMENT: return "„--“ innerhalb eines Kommentars";
    case XML_ERR_PI_NOT_STARTED:
    case XML_ERR_PI_NOT_FINISHED: return "Verarbeitungsanweisung fehlerhaft oder nicht abgeschlossen";
    case XML_ERR_CDATA_NOT_FINISHED: return "CDATA-Abschnitt nicht abgeschlossen";
    case XML_ERR_MISPLACED_CDATA_END: return "„]]>“ außerhalb eines CDATA-Abschnitts";
    case XML_ERR_RESERVED_XML_NAME: return "XML-Deklaration nicht am Anfang der Datei";
    case XML_ERR_XMLDECL_NOT_STARTED:
    case XML_ERR_XMLDECL_NOT_FINISHED: return "XML-Deklaration fehlerhaft";
    case XML_ERR_VERSION_MISSING: return "XML-Deklaration ohne Versionsangabe";
    case XML_ERR_SPACE_REQUIRED: return "Leerraum erwartet";
    case XML_ERR_NAME_REQUIRED: return "Name erwartet";
    case XML_ERR_EQUAL_REQUIRED: return "„=“ erwartet";
    case XML_ERR_GT_REQUIRED: return "„>“ erwartet";
    case XML_ERR_LTSLASH_REQUIRED: return "„</“ erwartet";
    case XML_ERR_TAG_NOT_FINISHED: return "Element nicht abgeschlossen (End-Tag fehlt)";
    case XML_ERR_TAG_NAME_MISMATCH: return "End-Tag passt nicht zum Start-Tag";
    case XML_ERR_NOT_WELL_BALANCED: return "Elemente nicht richtig verschachtelt";
    case XML_ERR_NAME_TOO_LONG: return "Name zu lang";
    case XML_NS_ERR_UNDEFINED_NAMESPACE: return "Namensraum-Präfix nicht deklariert";
    case XML_NS_ERR_QNAME: return "Ungültiger Name mit Namensraum-Präfix";
    case XML_NS_ERR_XML_NAMESPACE: return "Unzulässige Verwendung des Präfixes „xml“ oder „xmlns“";
    case XML_NS_ERR_EMPTY: return "Namensraum-Präfix mit leerem Namensraum";
    default: return {};
  }
}

}  // namespace

std::string describe_parse_error(const xmlError& err) {
  std::string own = err.message ? err.message : "";
  while (!own.empty() && (own.back() == '\n' || own.back() == ' ')) own.pop_back();
  const bool parser = err.domain == XML_FROM_PARSER || err.domain == XML_FROM_NAMESPACE || err.domain == XML_FROM_IO ||
                      err.domain == XML_FROM_I18N || err.domain == XML_FROM_MEMORY;
  std::string text;
  if (!parser) {
    text = own.empty() ? "unbekannter Fehler" : own;
  } else {
    std::string_view s = sentence(err.code);
    text = s.empty() ? "Die XML ist an dieser Stelle nicht wohlgeformt" : std::string(s);
    text += " (libxml2-Fehler " + std::to_string(err.code) + ")";
  }
  if (err.line <= 0) return text;  // raised outside the parse position, e.g. by the input conversion
  return "Zeile " + std::to_string(err.line) + ", Spalte " + std::to_string(err.int2) + ": " + text;
}

}  // namespace lr::xml
