// The language and function library, as tables of expression and result.

#include <gtest/gtest.h>

#include "tests/xpath/test_util.h"

namespace lr::xpath {
namespace {

using testing::doc;
using testing::run;

// One table row pairs an XPath expression with the text its result must produce. Results are
// compared as text, so a row checks value and order but not item type, unless the expression asks
// for the type itself with "instance of".
struct Case {
  const char* expr;
  // Items are joined by one space, an empty sequence is the empty string, and an error is "!"
  // followed by its code. Item borders are therefore not visible: "a b" is one string from
  // normalize-space('  a \n b  ') but two from tokenize('  a  b '). Use count() where the number
  // of items matters.
  const char* want;
};

// Leaving out d evaluates the rows without a context item, so a row that reads the focus then
// yields !XPDY0002, as "." does in ErrorsOfExpressions. Tables with paths into a document must
// pass one.
void check(const std::vector<Case>& cases, const xml::Document* d = nullptr) {
  // EXPECT_EQ does not stop the loop, so one run reports each failing row, and the streamed
  // expression tells which row it was.
  for (const Case& c : cases) EXPECT_EQ(run(c.expr, d), c.want) << c.expr;
}

constexpr const char* kInvoice = R"(<?xml version="1.0"?>
<Invoice xmlns="urn:oasis:names:specification:ubl:schema:xsd:Invoice-2"
         xmlns:cbc="urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2"
         xmlns:cac="urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2">
  <cbc:ID>R-1</cbc:ID>
  <cbc:Note>a,b,c,d,e,f,g,h</cbc:Note>
  <!-- remark -->
  <cac:InvoiceLine><cbc:ID>1</cbc:ID><cbc:LineExtensionAmount currencyID="EUR">10.10</cbc:LineExtensionAmount></cac:InvoiceLine>
  <cac:InvoiceLine><cbc:ID>2</cbc:ID><cbc:LineExtensionAmount currencyID="EUR">0.20</cbc:LineExtensionAmount></cac:InvoiceLine>
  <cac:InvoiceLine><cbc:ID>3</cbc:ID><cbc:LineExtensionAmount currencyID="USD"> 5 </cbc:LineExtensionAmount></cac:InvoiceLine>
  <cac:TaxTotal><cbc:TaxAmount>1.00</cbc:TaxAmount></cac:TaxTotal>
</Invoice>)";

TEST(XPathEval, PathsAndAxes) {
  auto d = doc(kInvoice);
  // Stops the test when parsing failed. Otherwise a null pointer would reach check, which takes it
  // as "no document", and the rows would fail with unrelated context errors.
  ASSERT_TRUE(d);
  // Several pairs differ only in where a predicate binds. "//cbc:ID[1]" takes the first ID of each
  // parent and gives four nodes, while "(//cbc:ID)[1]" takes the first of the whole result. On
  // reverse axes position 1 is the nearest node, so ancestor-or-self::*[1] is TaxAmount itself.
  // Unions drop duplicates and sort by document order: 4 IDs plus 1 TaxAmount give 5 although
  // //cbc:ID appears twice, and Note comes before TaxAmount whatever the operand order.
  // root(//cbc:ID[1]) fails because it receives four nodes where at most one is allowed.
  check(
      {
          {"count(/ubl:Invoice/cac:InvoiceLine)", "3"},
          {"/*/cac:InvoiceLine[2]/cbc:ID", "2"},
          {"//cbc:ID[. = '3']/../cbc:LineExtensionAmount/@currencyID", "USD"},
          {"count(//cbc:ID)", "4"},
          {"count(//*:ID)", "4"},
          {"count(/*/cac:*)", "4"},
          {"count(/descendant-or-self::node()/cbc:ID)", "4"},
          {"string-join(//cac:InvoiceLine[last()]/preceding-sibling::cac:InvoiceLine/cbc:ID, ',')", "1,2"},
          {"string-join(//cac:InvoiceLine[1]/following-sibling::*/local-name(), ',')",
           "InvoiceLine,InvoiceLine,TaxTotal"},
          {"count(//cbc:TaxAmount/ancestor::*)", "2"},
          {"count(//cbc:TaxAmount/preceding::cbc:ID)", "4"},
          {"count(//cbc:Note/following::cbc:ID)", "3"},
          {"//cbc:TaxAmount/ancestor-or-self::*[1]/name()", "cbc:TaxAmount"},
          {"count(/*/comment())", "1"},
          {"count(//cbc:ID/text())", "4"},
          {"count(/*/node()) > 6", "true"},
          {"//cac:InvoiceLine[cbc:ID = 2]/self::cac:InvoiceLine/cbc:ID", "2"},
          {"count(//cbc:ID | //cbc:TaxAmount | //cbc:ID)", "5"},
          {"(//cbc:TaxAmount | //cbc:Note)[1]/local-name()", "Note"},
          {"//cac:InvoiceLine/cbc:LineExtensionAmount/xs:decimal(.)", "10.1 0.2 5"},
          {"/*/cbc:Note/tokenize(., ',')[7]", "g"},
          {"tokenize(/*/cbc:Note, ',')[last()]", "h"},
          {"sum(//cbc:LineExtensionAmount)", "15.299999999999999"},  // untyped values add as doubles
          {"sum(//cbc:LineExtensionAmount/xs:decimal(.))", "15.3"},
          {"path(//cac:InvoiceLine[2]/cbc:ID)",
           "/Q{urn:oasis:names:specification:ubl:schema:xsd:Invoice-2}Invoice[1]"
           "/Q{urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2}InvoiceLine[2]"
           "/Q{urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2}ID[1]"},
          {"path((//cbc:LineExtensionAmount)[1]/@currencyID)",
           "/Q{urn:oasis:names:specification:ubl:schema:xsd:Invoice-2}Invoice[1]"
           "/Q{urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2}InvoiceLine[1]"
           "/Q{urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2}LineExtensionAmount[1]/"
           "@currencyID"},
          {"count(//(cac:InvoiceLine/cbc:ID))", "3"},
          {"//cac:InvoiceLine[cbc:LineExtensionAmount/@currencyID = 'USD']/cbc:ID", "3"},
          {"count(//cac:InvoiceLine[position() > 1])", "2"},
          {"(//cac:InvoiceLine)[position() = last()]/cbc:ID", "3"},
          {"//cbc:ID[1]", "R-1 1 2 3"},
          {"(//cbc:ID)[1]", "R-1"},
          {"name(/*)", "Invoice"},
          {"namespace-uri(/*/cbc:ID)", "urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2"},
          {"local-name(/*/cbc:ID)", "ID"},
          {"root((//cbc:ID)[1]) is /", "true"},
          {"root(//cbc:ID[1])", "!XPTY0004"},
          {"(//cbc:ID)[2] << (//cbc:ID)[3]", "true"},
          {"//cac:InvoiceLine ! cbc:ID", "1 2 3"},
          {"//cac:InvoiceLine/(cbc:ID, cbc:LineExtensionAmount)[1]", "1 2 3"},
      },
      d.get());
}

TEST(XPathEval, NoDefaultElementNamespace) {
  // The default namespace declared on a also covers b, which is why the path with Q{urn:x} on both
  // steps finds one node.
  auto d = doc("<a xmlns='urn:x'><b/></a>");
  ASSERT_TRUE(d);
  // Unprefixed names match elements in no namespace only.
  check({{"count(/a)", "0"}, {"count(/*:a/*:b)", "1"}, {"count(/Q{urn:x}a/Q{urn:x}b)", "1"}}, d.get());
  // No document is needed here: the undeclared prefix is found at compile time, so its code is
  // reported rather than that of the absent context item.
  EXPECT_EQ(run("/p:a"), "!XPST0081");
}

TEST(XPathEval, Expressions) {
  // In the "for" row the second variable runs fastest and may use the first: $i = 2 gives 2*2 and
  // 2*10, hence "4 20". idiv truncates toward zero and mod takes the sign of the dividend, so -7
  // gives -3 and -1. General comparisons ask whether some pair matches, which makes (1, 2) != (1,
  // 2) true through 1 and 2. A second predicate counts positions anew: (5, 6, 7)[. > 5] leaves 6
  // and 7, and [1] picks 6. Adding a month to 31 January is cut back to the last day of February,
  // the 29th in 2024.
  check({
      {"if (1 = 1) then 'y' else 'n'", "y"},
      {"for $i in 1 to 3, $j in ($i, 10) return $i * $j", "1 10 4 20 9 30"},
      {"let $a := 2, $b := $a * 3 return $b", "6"},
      {"let $slack-value.1 := 0.02 return $slack-value.1 * 2", "0.04"},
      {"some $x in (1, 2, 3) satisfies $x > 2", "true"},
      {"every $x in (1, 2, 3) satisfies $x > 2", "false"},
      {"every $x in () satisfies false()", "true"},
      {"(7 idiv 2, 7 mod 2, -7 idiv 2, -7 mod 2, 7 div 2, -(3), +4)", "3 1 -3 -1 3.5 -3 4"},
      {"(1, 2) = (2, 3)", "true"},
      {"(1, 2) != (1, 2)", "true"},
      {"() = ()", "false"},
      {"1 eq 1.0", "true"},
      {"'abc' lt 'abd'", "true"},
      {"() eq 1", ""},
      {"3 to 1", ""},
      {"(1 to 3)[. != 2]", "1 3"},
      {"'a' || 1 || ()", "a1"},
      {"(5, 6, 7)[2]", "6"},
      {"(5, 6, 7)[. > 5][1]", "6"},
      {"(5, 6, 7)[true()]", "5 6 7"},
      {"'12.50' cast as xs:decimal", "12.5"},
      {"'x' castable as xs:integer", "false"},
      {"() castable as xs:integer?", "true"},
      {"'2024-02-29' castable as xs:date", "true"},
      {"'2023-02-29' castable as xs:date", "false"},
      {"xs:date('2024-03-01') - xs:date('2024-02-01')", "P29D"},
      {"xs:date('2024-01-31') + xs:yearMonthDuration('P1M')", "2024-02-29"},
      {"xs:date('2024-01-01') lt xs:date('2024-01-02')", "true"},
      {"'true' cast as xs:boolean", "true"},
      {"1.0 cast as xs:string", "1"},
      {"xs:double('1e7')", "1.0E7"},
      {"xs:double('0.000001')", "0.000001"},
      {"1 div 0e0", "INF"},
      {"0 div 0e0", "NaN"},
      {"1 instance of xs:integer", "true"},
      {"1 instance of xs:decimal", "true"},
      {"1.0 instance of xs:integer", "false"},
      {"(1, 'a') instance of xs:anyAtomicType+", "true"},
      {"() instance of empty-sequence()", "true"},
      {"function($x) { $x } instance of function(*)", "true"},
  });
}

TEST(XPathEval, ErrorsOfExpressions) {
  // Compile-time codes (XPST...) and codes raised during evaluation come out in the same "!" form.
  // 'a' + 1 is a type error, not a failed cast, because a string literal is not untyped and so is
  // not converted. concat('a') gets the same code as an unknown function, since a function is
  // looked up by name and argument count together and concat takes at least two.
  check({
      {"1 div 0", "!FOAR0001"},
      {"1 idiv 0", "!FOAR0001"},
      {"'a' + 1", "!XPTY0004"},
      {"xs:integer('1.5')", "!FORG0001"},
      {"'x' cast as xs:date", "!FORG0001"},
      {"(1, 2) eq 1", "!XPTY0004"},
      {"boolean(('a', 'b'))", "!FORG0006"},
      {"$undeclared", "!XPST0008"},
      {"nosuch(1)", "!XPST0017"},
      {"concat('a')", "!XPST0017"},
      {"1 +", "!XPST0003"},
      {"(1, 2", "!XPST0003"},
      {"'open", "!XPST0003"},
      {".", "!XPDY0002"},
      {"(1, 'a')[. = 1]", "!XPTY0004"},
      {"exactly-one((1, 2))", "!FORG0005"},
      {"zero-or-one((1, 2))", "!FORG0003"},
      {"one-or-more(())", "!FORG0004"},
      {"error()", "!FOER0000"},
      {"xs:QName('nope:x')", "!FONS0004"},
      {"1 cast as xs:anyAtomicType", "!XPST0080"},
  });
}

TEST(XPathEval, NumbersAreExactAndArbitrarilyLarge) {
  // The integers go past 64 bits on purpose; in "-9223372036854775808 - 1" the literal is already
  // one too large before the minus applies. The "98 -" row computes check digits: with 00 in their
  // place the remainder is 9, and 98 - 9 = 89. Putting 89 there gives 9 + 89 = 98, which leaves 1
  // mod 97, as in the row above. round(1.005, 2) is 1.01 only with exact decimals, as the nearest
  // double lies just below 1.005. Halves round up, so round(-2.5) is -2.
  check({
      {"0.1 + 0.2", "0.3"},
      {"0.1 + 0.2 = 0.3", "true"},
      {"xs:decimal('123456789012345678901234567890.5') * 2", "246913578024691357802469135781"},
      // An IBAN check: the digits of a valid account number leave remainder 1 mod 97.
      {"xs:integer('370400440532013000131489') mod 97", "1"},
      {"98 - xs:integer('370400440532013000131400') mod 97", "89"},
      {"xs:integer('3214282912345698765432161182') mod 97", "1"},
      {"9223372036854775807 + 1", "9223372036854775808"},
      {"-9223372036854775808 - 1", "-9223372036854775809"},
      {"9223372036854775807 * 9223372036854775807", "85070591730234615847396907784232501249"},
      {"1 div 3", "0.33333333333333333333"},
      {"round(2.5), round(-2.5), round-half-to-even(2.5), round(1.005, 2)", "3 -2 2 1.01"},
      {"floor(-1.5), ceiling(-1.5), abs(-3.25)", "-2 -1 3.25"},
      {"xs:decimal(1.1e0)", "1.1"},
      {"avg((1, 2))", "1.5"},
      {"sum(())", "0"},
      {"max((1, 2.5, 2))", "2.5"},
      {"min(('b', 'a'))", "a"},
      {"number('abc')", "NaN"},
      {"number(' 12 ')", "12"},
  });
}

TEST(XPathEval, UntypedValuesFollowThePromotionRules) {
  // The values 10 and 9 are chosen because numeric and string order disagree on them, so a wrong
  // promotion flips the result.
  auto d = doc("<r><n>10</n><n>9</n><b>true</b><s>abc</s></r>");
  ASSERT_TRUE(d);
  // The other operand decides the conversion. "/r/n[2] * 1" is already a double, so that row
  // compares numbers, while the row without "* 1" compares text. Against a boolean the text is
  // cast to xs:boolean. "abc" against 1 fails in the cast, hence FORG0001 and not a type error.
  // The operator "eq" treats untyped text as a string, so it matches '10'.
  check(
      {
          // Compared with a number, untyped text becomes xs:double: 10 > 9.
          {"/r/n[1] > 9", "true"},
          {"/r/n[1] > /r/n[2] * 1", "true"},
          // Two untyped values, or one and a string, compare as strings: "10" < "9".
          {"/r/n[1] > /r/n[2]", "false"},
          {"/r/n[1] > string(/r/n[2])", "false"},
          {"/r/b = true()", "true"},
          {"/r/s = 1", "!FORG0001"},
          {"/r/n[1] + 1", "11"},
          {"/r/n[1] eq '10'", "true"},
          {"data(/r/n[1]) instance of xs:untypedAtomic", "true"},
      },
      d.get());
}

TEST(XPathEval, InlineAndDynamicFunctions) {
  // A declared parameter type converts untyped values but not strings: xs:untypedAtomic('1.5')
  // becomes 1.5 and doubles to 3, while the literal '1.5' is a type error. $fact receives itself
  // as an argument because a let variable is not in scope within its own binding; 25! also exceeds
  // 64 bits. fold-right works from the end, concat('a', concat('b', '')), giving "ab". A wrong
  // argument count in a dynamic call is XPTY0004, unlike the XPST0017 of a call by name.
  check({
      {"let $add := function($a, $b) { $a + $b } return $add(2, 3)", "5"},
      {"let $k := 10, $f := function($x) { $x + $k } return $f(1)", "11"},
      {"let $f := function($x as xs:decimal) as xs:decimal { $x * 2 } return $f('1.5')", "!XPTY0004"},
      {"let $f := function($x as xs:decimal) { $x * 2 } return $f(xs:untypedAtomic('1.5'))", "3"},
      {"let $fact := function($n, $self) { if ($n le 1) then 1 else $n * $self($n - 1, $self) } "
       "return $fact(25, $fact)",
       "15511210043330985984000000"},
      {"for-each((1, 2, 3), function($x) { $x * $x })", "1 4 9"},
      {"filter(1 to 6, function($x) { $x mod 2 = 0 })", "2 4 6"},
      {"fold-left(1 to 4, 0, function($a, $b) { $a + $b })", "10"},
      {"fold-right(('a', 'b'), '', concat#2)", "ab"},
      {"let $f := substring#2 return $f('abc', 2)", "bc"},
      {"let $f := substring(?, 2) return $f('xyz')", "yz"},
      {"(upper-case#1)('ä')", "Ä"},
      {"'abc' => upper-case()", "ABC"},
      {"function-arity(function($a, $b) { () })", "2"},
      {"sort((3, 1, 2))", "1 2 3"},
      {"sort(('b', 'A', 'c'), (), lower-case#1)", "A b c"},
      {"let $f := function($x) { $x } return $f(1, 2)", "!XPTY0004"},
  });
}

TEST(XPathEval, StringFunctions) {
  // Lengths and positions count characters, not bytes. substring rounds its numbers first: 1.5 and
  // 2.6 become 2 and 3, so positions from 2 up to but not including 5 give "234"; a start of 0
  // with length 3 ends before position 3 and gives "12". translate deletes characters that have no
  // counterpart, here "-". distinct-values compares by value, so 1.0 joins 1 and the untyped 'a'
  // joins the string. encode-for-uri escapes each UTF-8 byte, two for "ü".
  check({
      {"normalize-space('  a \n b  ')", "a b"},
      {"string-length('Grüße')", "5"},
      {"substring('Grüße', 3, 2)", "üß"},
      {"substring('12345', 1.5, 2.6)", "234"},
      {"substring('12345', 0, 3)", "12"},
      {"substring-before('a-b-c', '-'), substring-after('a-b-c', '-')", "a b-c"},
      {"contains('abc', ''), starts-with('abc', 'ab'), ends-with('abc', 'bc')", "true true true"},
      {"upper-case('straße'), lower-case('ÄÖÜ')", "STRASSE äöü"},
      {"translate('bar', 'abc', 'ABC'), translate('--aaa--', 'a-', 'A')", "BAr AAA"},
      {"string-to-codepoints('Aé')", "65 233"},
      {"codepoints-to-string((72, 105))", "Hi"},
      {"codepoints-to-string(0)", "!FOCH0001"},
      {"string-join(('a', 'b', 'c'), '/')", "a/b/c"},
      {"concat('a', 1, true(), ())", "a1true"},
      {"compare('a', 'b'), compare('b', 'b')", "-1 0"},
      {"distinct-values((1, 1.0, 'a', 'a', xs:untypedAtomic('a')))", "1 a"},
      {"index-of((10, 20, 10), 10)", "1 3"},
      {"reverse((1, 2, 3)), subsequence((1, 2, 3, 4), 2, 2)", "3 2 1 2 3"},
      {"insert-before((1, 3), 2, 2), remove((1, 2, 3), 2)", "1 2 3 1 3"},
      {"head((1, 2)), tail((1, 2, 3))", "1 2 3"},
      {"deep-equal((1, 'a'), (1.0, 'a'))", "true"},
      {"string(1.50), string(xs:double(1.5)), string(true())", "1.5 1.5 true"},
      {"encode-for-uri('a b/ü')", "a%20b%2F%C3%BC"},
      {"contains-token(' DE  AT ', 'AT')", "true"},
  });
}

TEST(XPathEval, RegularExpressions) {
  // Backslashes are doubled for C++ only; the engine sees \d or \p{L}. A pattern may match
  // anywhere unless anchored, so 'B' with flag i finds the middle of 'abc'. "[a-z-[aeiou]]"
  // subtracts the vowels, leaving x in and e out. In the first row two letters and two digits
  // leave 18 characters, within {12,30}. replace rejects a pattern that can match the empty
  // string, hence FORX0003. tokenize with one argument splits at whitespace and yields no empty
  // tokens at the ends.
  check({
      {"matches('DE89370400440532013000', '^[A-Z]{2}[0-9]{2}[A-Z0-9]{12,30}$')", "true"},
      {"matches('abc', 'B', 'i')", "true"},
      {"matches('a.c', '.', 'q')", "true"},
      {"matches('Grüße', '^\\p{L}+$')", "true"},
      {"matches('x', '[a-z-[aeiou]]')", "true"},
      {"matches('e', '[a-z-[aeiou]]')", "false"},
      {"matches('_x1', '^\\i\\c*$')", "true"},
      {"replace('2024-01-31', '(\\d+)-(\\d+)-(\\d+)', '$3.$2.$1')", "31.01.2024"},
      {"tokenize('a, b,c', ',\\s*')", "a b c"},
      {"tokenize('  a  b ')", "a b"},
      {"matches('a', '(')", "!FORX0002"},
      {"matches('a', 'a', 'z')", "!FORX0001"},
      {"replace('abc', '', 'x')", "!FORX0003"},
  });
}

}  // namespace
}  // namespace lr::xpath
