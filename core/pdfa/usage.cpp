/*
 * Answers two questions about pages by walking qpdf objects: which fonts their resources lead to,
 * and whether their content paints in device colours. The font walk follows resource dictionaries
 * only and never reads content, so a font counts even if no text uses it. The colour scan works
 * the other way: it tokenizes the decoded content, tracks the little graphics state that matters
 * and looks up resources as operators name them. One FontWalk serves all pages passed in, while
 * each page gets its own ColourScan. Both entry points catch exceptions and go on with what was
 * found until then.
 */
#include "core/pdfa/usage.h"

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include <qpdf/QPDFTokenizer.hh>

#include "core/pdfa/check.h"

namespace lr {

namespace {

// The same nesting limit as collect_objects uses. The font walk stops quietly at it, while the
// colour scan answers Device.
constexpr int kMaxDepth = kCollectMaxDepth;
constexpr std::size_t kMaxVisits = 1000000;
// A damaged page tree can have /Parent entries that form a loop; this bound ends the climb.
constexpr int kMaxParents = 64;
constexpr int kMaxColourSpaceDepth = 8;
constexpr std::size_t kMaxSavedStates = 4096;
constexpr std::size_t kMaxOperands = 64;

// Treats an entry whose value is null like a missing one, as PDF does, so callers need to test
// only for nullopt. Keys are given without the slash.
std::optional<PdfObject> dict_value(const PdfObject& dict, std::string_view key) {
  auto v = dict_get_resolved(dict, key);
  if (!v || v->isNull()) return std::nullopt;
  return v;
}

// Resources of a page, inherited from its page tree parents when it has none.
std::optional<PdfObject> page_resources(const PdfObject& page) {
  PdfObject node = page;
  for (int i = 0; i < kMaxParents && is_dict_or_stream(node); ++i) {
    auto r = dict_value(node, "Resources");
    // A /Resources entry of the wrong type does not end the search; the parent is tried next.
    if (r && r->isDictionary()) return r;
    auto parent = dict_value(node, "Parent");
    if (!parent) break;
    node = *parent;
  }
  return std::nullopt;
}

// The values of a resource sub-dictionary such as /Font or /XObject.
std::vector<PdfObject> sub_values(const PdfObject& resources, std::string_view key) {
  // An exception during the iteration keeps the values gathered before it.
  std::vector<PdfObject> out;
  auto sub = dict_value(resources, key);
  if (!sub || !sub->isDictionary()) return out;
  try {
    for (const auto& [k, v] : sub->ditems()) out.push_back(v);
  } catch (const std::exception&) {
  }
  return out;
}

// Collects fonts depth first. The set of visited objects lives as long as the walk, so resources
// shared by many pages are walked once and their fonts listed once.
class FontWalk {
 public:
  std::vector<PdfObject> fonts;

  void page(const PdfObject& p) {
    if (auto r = page_resources(p)) resources(*r, 0);
    auto annots = dict_value(p, "Annots");
    if (!annots || !annots->isArray()) return;
    for (int i = 0; i < annots->getArrayNItems(); ++i) {
      PdfObject a = annots->getArrayItem(i);
      if (!is_dict_or_stream(a)) continue;
      auto ap = dict_value(a, "AP");
      if (!ap || !is_dict_or_stream(*ap)) continue;
      // Each appearance entry is either one stream or a dictionary of streams by state. For a
      // check box with an on and an off state both streams are walked, whichever is current.
      for (const char* kind : {"N", "R", "D"}) {
        auto look = dict_value(*ap, kind);
        if (!look) continue;
        if (look->isStream()) {
          own_resources(*look, 1);
        } else if (look->isDictionary()) {
          for (auto [state, s] : look->ditems()) {
            if (s.isStream()) own_resources(s, 1);
          }
        }
      }
    }
  }

 private:
  // Holds fonts, forms, patterns and resource dictionaries alike, keyed by object number and
  // generation. Direct objects have no such key and may be walked again; only the depth and visit
  // limits bound them.
  std::set<QPDFObjGen> seen_;
  std::size_t visits_ = 0;

  // False when the object was walked before or the walk is out of budget.
  bool first_visit(const PdfObject& o) {
    // Counts each request, repeated ones too, so that many references to one object also use up
    // the budget.
    if (++visits_ > kMaxVisits) return false;
    return !o.isIndirect() || seen_.insert(o.getObjGen()).second;
  }

  void own_resources(const PdfObject& owner, int depth) {
    if (auto r = dict_value(owner, "Resources"); r && r->isDictionary()) resources(*r, depth);
  }

  void resources(const PdfObject& res, int depth) {
    // Depth is tested first: an object refused for its depth is not marked as seen and can still
    // be walked from a shallower place. The same order holds in font().
    if (depth > kMaxDepth || !first_visit(res)) return;
    for (const PdfObject& f : sub_values(res, "Font")) font(f, depth + 1);
    for (PdfObject x : sub_values(res, "XObject")) {
      // A form without its own /Resources adds nothing here, because the fonts it could name are
      // those of the resources already being walked.
      if (x.isStream() && dict_text(x, "Subtype") == std::optional<std::string>("Form") && first_visit(x))
        own_resources(x, depth + 1);
    }
    for (PdfObject p : sub_values(res, "Pattern")) {
      // Tiling patterns are streams with resources of their own; shading patterns are plain
      // dictionaries and name no fonts.
      if (p.isStream() && first_visit(p)) own_resources(p, depth + 1);
    }
    for (const PdfObject& gs : sub_values(res, "ExtGState")) {
      auto f = is_dict_or_stream(gs) ? dict_value(gs, "Font") : std::nullopt;
      // The /Font entry of a graphics state is an array of font and size, so only item 0 is a
      // font.
      if (f && f->isArray() && f->getArrayNItems() > 0) font(f->getArrayItem(0), depth + 1);
    }
  }

  void font(const PdfObject& f, int depth) {
    if (depth > kMaxDepth || !is_dict_or_stream(f) || !first_visit(f)) return;
    // Stored before the descendants are followed, which puts a Type 0 font ahead of its descendant
    // in the result.
    fonts.push_back(f);
    auto sub = dict_text(f, "Subtype");
    if (sub == std::optional<std::string>("Type0")) {
      auto desc = dict_value(f, "DescendantFonts");
      if (desc && desc->isArray()) {
        for (int i = 0; i < desc->getArrayNItems(); ++i) font(desc->getArrayItem(i), depth + 1);
      }
    } else if (sub == std::optional<std::string>("Type3")) {
      // Glyphs of a Type 3 font are content streams and may use further fonts through the font's
      // resources.
      own_resources(f, depth + 1);
    }
  }
};

// Any byte other than blanks outside comments: how content that cannot be
// decoded is judged.
bool has_marks(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    auto stop = bytes.find_first_of("\r\n", pos);
    if (stop == std::string_view::npos) stop = bytes.size();
    std::string_view line = bytes.substr(pos, stop - pos);
    // Without a "%" find gives npos and the whole line stays. A "%" inside a string cannot hide
    // marks, since the parenthesis that opens the string has counted already.
    line = line.substr(0, line.find('%'));
    for (char c : line) {
      if (c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != ' ') return true;
    }
    pos = stop + 1;
  }
  return false;
}

bool is_device_family(std::string_view name) {
  return name == "DeviceGray" || name == "DeviceRGB" || name == "DeviceCMYK";
}

// Abbreviations that only inline images use.
bool is_inline_device_name(std::string_view name) { return name == "G" || name == "RGB" || name == "CMYK"; }

// The content operators that matter for colour.
enum class Op {
  Other,
  BeginImage,
  ImageData,
  Save,
  Restore,
  FillSpace,
  StrokeSpace,
  DeviceColour,
  PatternColour,
  Fill,
  Stroke,
  FillStroke,
  RenderMode,
  ShowText,
  Shade,
  PaintXObject
};

// Sorts by length first, so that most comparisons are on a single character. The operators sc and
// SC fall under Other: they only give components in the space that cs or CS chose, and that space
// was judged when it was set.
Op classify(std::string_view op) {
  switch (op.size()) {
    case 1:
      switch (op[0]) {
        case 'q': return Op::Save;
        case 'Q': return Op::Restore;
        case 'g':
        case 'G':
        case 'k':
        case 'K': return Op::DeviceColour;
        case 'f':
        case 'F': return Op::Fill;
        case 'S':
        case 's': return Op::Stroke;
        case 'B':
        case 'b': return Op::FillStroke;
        case '\'':
        case '"': return Op::ShowText;
        default: return Op::Other;
      }
    case 2:
      if (op == "rg" || op == "RG") return Op::DeviceColour;
      if (op == "cs") return Op::FillSpace;
      if (op == "CS") return Op::StrokeSpace;
      if (op == "f*") return Op::Fill;
      if (op == "B*" || op == "b*") return Op::FillStroke;
      if (op == "Tj" || op == "TJ") return Op::ShowText;
      if (op == "Tr") return Op::RenderMode;
      if (op == "Do") return Op::PaintXObject;
      if (op == "sh") return Op::Shade;
      if (op == "BI") return Op::BeginImage;
      if (op == "ID") return Op::ImageData;
      return Op::Other;
    case 3: return op == "scn" || op == "SCN" ? Op::PatternColour : Op::Other;
    default: return Op::Other;
  }
}

// The part of the graphics state that can change the verdict, copied whole by q and brought back
// by Q. The defaults are those of a page start, where both colour spaces are still DeviceGray.
struct GraphicsState {
  bool fill_set = false;    // a device-independent fill colour space was set
  bool stroke_set = false;  // the same for stroking
  int render = 0;           // text rendering mode
};

// Scans one page. The verdict goes one way: once device is true nothing resets it, and each
// running scan loop ends at its next test.
class ColourScan {
 public:
  explicit ColourScan(std::size_t limit) : budget_(limit) {}

  bool device = false;
  bool empty = true;

  std::size_t budget_left() const { return budget_; }

  void page(const PdfObject& p) {
    std::string buffer;
    for (PdfObject s : content_streams(p)) {
      if (!s.isStream()) continue;
      if (!append_decoded(s, buffer)) return;
      // The streams of a /Contents array form one content, but a token does not run on from one to
      // the next. The newline keeps the last word of one stream from merging with the first of the
      // next.
      buffer += '\n';
    }
    empty = !has_marks(buffer);
    auto res = page_resources(p);
    GraphicsState gs;
    scan(buffer, res, gs, 0);
  }

 private:
  // Decoded bytes still allowed, shared by the page content and all nested forms and patterns.
  std::size_t budget_;
  // The state belongs to the key because it can change the verdict: a form that fills without
  // setting a colour space passes when painted after a device-independent cs, but counts as device
  // when painted again without one.
  std::set<std::tuple<QPDFObjGen, bool, bool, int>> forms_seen_;

  static std::vector<PdfObject> content_streams(const PdfObject& page) {
    std::vector<PdfObject> out;
    auto c = dict_value(page, "Contents");
    if (!c) return out;
    if (c->isStream()) {
      out.push_back(*c);
    } else if (c->isArray()) {
      for (int i = 0; i < c->getArrayNItems(); ++i) {
        PdfObject item = c->getArrayItem(i);
        // Streams are always indirect objects, so a direct item cannot be content.
        if (item.isIndirect()) out.push_back(item);
      }
    }
    return out;
  }

  // Appends the stream's decoded data within the budget. False when the scan
  // is decided already (budget exceeded, or undecodable content with marks).
  bool append_decoded(const PdfObject& s, std::string& buffer) {
    DecodedStream d = decode_stream(s, budget_);
    if (d.status == DecodeStatus::LimitReached) {
      device = true;
      return false;
    }
    if (d.status == DecodeStatus::Failed) {
      auto len = stored_stream_length(s);
      auto raw = stored_stream_prefix(s, budget_);
      // The raw prefix is cut at the budget, so blanks in it prove nothing about a longer stream;
      // a stored length above the budget therefore counts as device by itself. Otherwise the
      // prefix is the whole stream and its marks decide.
      if ((len && *len > budget_) || (raw && has_marks(*raw))) {
        device = true;
        return false;
      }
      // Undecodable content without marks adds nothing, and the scan goes on with the next stream.
      return true;
    }
    // Cannot underflow, because decode_stream was given the budget as its limit.
    budget_ -= d.bytes.size();
    buffer += d.bytes;
    return true;
  }

  // A colour space given by name (looked up in the resources unless it is a
  // family name) or by array.
  bool device_space(PdfObject cs, const std::optional<PdfObject>& res, int depth, bool inline_image) {
    // True is the answer for whatever cannot be resolved, including nesting beyond the limit.
    // Example: /CS0 leads to an array [/Indexed [/ICCBased s] 255 table]; the name is judged at
    // depth 0, the array at 1, its base at 2, where ICCBased answers false.
    if (depth > kMaxColourSpaceDepth) return true;
    if (auto n = name_text(cs)) {
      if (is_device_family(*n) || (inline_image && is_inline_device_name(*n))) return true;
      // The Pattern space has no colours of its own; the pattern is judged when scn or SCN names
      // it.
      if (*n == "Pattern") return false;
      auto named = res ? dict_value(*res, "ColorSpace") : std::nullopt;
      auto target = named && named->isDictionary() ? dict_value(*named, *n) : std::nullopt;
      // A name that leads nowhere says nothing about its colours.
      if (!target || name_text(*target) == n) return true;
      // Abbreviations hold only within the inline image itself, so the flag is dropped for spaces
      // from the resources. Names that lead to each other in a circle end at the depth limit as
      // device.
      return device_space(*target, res, depth + 1, false);
    }
    if (!cs.isArray() || cs.getArrayNItems() == 0) return true;
    auto family = name_text(cs.getArrayItem(0));
    if (!family) return true;
    const std::string_view f = *family;
    if (f == "ICCBased" || f == "CalGray" || f == "CalRGB" || f == "Lab") return false;
    if (is_device_family(f) || (inline_image && is_inline_device_name(f))) return true;
    // Item 1 is the base of an indexed space, or the underlying space that colours an uncoloured
    // pattern.
    if ((f == "Indexed" || f == "I" || f == "Pattern") && cs.getArrayNItems() > 1)
      return device_space(cs.getArrayItem(1), res, depth + 1, inline_image);
    if (f == "Pattern") return false;
    // Item 2 is the alternate space, which decides how the colorant looks where it is not
    // available.
    if ((f == "Separation" || f == "DeviceN") && cs.getArrayNItems() > 2)
      return device_space(cs.getArrayItem(2), res, depth + 1, false);
    return true;
  }

  // Gives nullopt when any step on the way is missing, and callers then judge nothing. An unknown
  // colour space name, in contrast, counts as device in device_space.
  std::optional<PdfObject> resource(const std::optional<PdfObject>& res, std::string_view kind,
                                    const std::string& name) {
    if (!res) return std::nullopt;
    auto sub = dict_value(*res, kind);
    if (!sub || !sub->isDictionary()) return std::nullopt;
    return dict_value(*sub, name);
  }

  void paint(const GraphicsState& gs, bool fill, bool stroke) {
    if ((fill && !gs.fill_set) || (stroke && !gs.stroke_set)) device = true;
  }

  // A form XObject or a coloured tiling pattern: its own content under the
  // state it is painted with.
  void nested(const PdfObject& stream, const std::optional<PdfObject>& outer_res, const GraphicsState& gs, int depth) {
    if (depth >= kMaxDepth) {
      device = true;
      return;
    }
    // Also ends the recursion of a form that paints itself in an unchanged state; if the state
    // differs each time, the depth limit ends it.
    if (stream.isIndirect() && !forms_seen_.insert({stream.getObjGen(), gs.fill_set, gs.stroke_set, gs.render}).second)
      return;
    std::string buffer;
    if (!append_decoded(stream, buffer)) return;
    auto own = dict_value(stream, "Resources");
    // A copy, so that colour spaces set inside do not reach the content that painted the stream.
    GraphicsState inner = gs;
    scan(buffer, own && own->isDictionary() ? own : outer_res, inner, depth + 1);
  }

  void pattern(const std::string& name, const std::optional<PdfObject>& res, int depth) {
    auto p = resource(res, "Pattern", name);
    if (!p || !is_dict_or_stream(*p)) return;
    auto type = dict_value(*p, "PatternType");
    // Type 2 is a shading pattern, judged by its shading's colour space. Of the tiling patterns
    // only those with PaintType 1 bring their own colours; the others take the colour given with
    // scn, whose space was judged at cs.
    if (type && type->isInteger() && type->getIntValue() == 2) {
      auto sh = dict_value(*p, "Shading");
      if (sh && is_dict_or_stream(*sh)) shading(*sh, res);
    } else if (p->isStream()) {
      auto paint_type = dict_value(*p, "PaintType");
      // A pattern cell starts from the initial colour, not from the state it is used in.
      if (paint_type && paint_type->isInteger() && paint_type->getIntValue() == 1)
        nested(*p, res, GraphicsState{}, depth);
    }
  }

  void shading(const PdfObject& sh, const std::optional<PdfObject>& res) {
    auto cs = dict_value(sh, "ColorSpace");
    if (!cs || device_space(*cs, res, 0, false)) device = true;
  }

  void xobject(const std::string& name, const std::optional<PdfObject>& res, const GraphicsState& gs, int depth) {
    auto x = resource(res, "XObject", name);
    if (!x || !x->isStream()) return;
    auto sub = dict_text(*x, "Subtype");
    if (sub == std::optional<std::string>("Form")) {
      nested(*x, res, gs, depth);
    } else if (sub == std::optional<std::string>("Image")) {
      auto mask = dict_value(*x, "ImageMask");
      // A stencil mask has no colours and is painted with the current fill colour, so the state
      // decides and not the image.
      if (mask && mask->isBool() && mask->getBoolValue()) {
        paint(gs, true, false);
        return;
      }
      // JPEG 2000 images may carry their colour space inside.
      if (auto cs = dict_value(*x, "ColorSpace"); cs && device_space(*cs, res, 0, false)) device = true;
    }
  }

  // The dictionary of an inline image, read from BI up to ID.
  void inline_image(const std::vector<QPDFTokenizer::Token>& dict, const std::optional<PdfObject>& res,
                    const GraphicsState& gs) {
    bool mask = false;
    // Moves by one token and not by pairs, because an array value covers several tokens. The bound
    // ensures that a key has a token after it.
    for (std::size_t i = 0; i + 1 < dict.size(); ++i) {
      const auto& key = dict[i];
      if (key.getType() != QPDFTokenizer::tt_name) continue;
      const std::string k = key.getValue().substr(1);
      const auto& value = dict[i + 1];
      if ((k == "IM" || k == "ImageMask") && value.getType() == QPDFTokenizer::tt_bool && value.getValue() == "true")
        mask = true;
      if (k != "CS" && k != "ColorSpace") continue;
      if (value.getType() == QPDFTokenizer::tt_name) {
        if (device_space(PdfObject::newName(value.getValue()), res, 0, true)) device = true;
      } else if (value.getType() == QPDFTokenizer::tt_array_open) {
        // An indexed space: [/I base hival lookup]; its base decides.
        for (std::size_t j = i + 2; j < dict.size() && dict[j].getType() != QPDFTokenizer::tt_array_close; ++j) {
          if (dict[j].getType() != QPDFTokenizer::tt_name) continue;
          const std::string n = dict[j].getValue().substr(1);
          if (n == "I" || n == "Indexed") continue;
          if (device_space(PdfObject::newName(dict[j].getValue()), res, 0, true)) device = true;
          break;
        }
      }
    }
    // Judged after the loop, since the mask entry may stand anywhere in the dictionary.
    if (mask) paint(gs, true, false);
  }

  void scan(std::string& content, const std::optional<PdfObject>& res, GraphicsState& gs, int depth) {
    const BytesInput bytes(content);
    const auto& input = bytes.source();
    QPDFTokenizer tokenizer;
    // Makes the end of the content a token of its own instead of an error; the loop relies on it
    // to stop.
    tokenizer.allowEOF();
    std::vector<GraphicsState> saved;
    QPDFTokenizer::Token last;  // the operand right before the operator
    std::vector<QPDFTokenizer::Token> image_dict;
    bool in_image_dict = false;
    // Valid for this scan only, since the same name can mean another space in the resources of a
    // nested stream.
    std::map<std::string, bool, std::less<>> spaces;  // colour space names of these resources, judged once
    while (!device) {
      // The last argument lets damaged tokens be returned instead of thrown, so that the scan goes
      // on after them.
      QPDFTokenizer::Token t = tokenizer.readToken(input, "content", true);
      const auto type = t.getType();
      if (type == QPDFTokenizer::tt_eof) break;
      if (type != QPDFTokenizer::tt_word) {
        if (in_image_dict && image_dict.size() < kMaxOperands) image_dict.push_back(t);
        last = std::move(t);
        continue;
      }
      const Op op = classify(t.getValue());
      std::optional<std::string> name;
      if (last.getType() == QPDFTokenizer::tt_name) name = last.getValue().substr(1);
      switch (op) {
        case Op::BeginImage:
          in_image_dict = true;
          image_dict.clear();
          break;
        case Op::ImageData:
          in_image_dict = false;
          // Has to come before the next read: image data is binary, and read as syntax it could
          // yield false operators. The token read next is the data and is dropped.
          tokenizer.expectInlineImage(input);
          tokenizer.readToken(input, "content", true);
          inline_image(image_dict, res, gs);
          break;
        case Op::Save:
          if (saved.size() < kMaxSavedStates) saved.push_back(gs);
          break;
        case Op::Restore:
          // A Q without a matching q leaves the state as it is.
          if (!saved.empty()) {
            gs = saved.back();
            saved.pop_back();
          }
          break;
        case Op::FillSpace:
        case Op::StrokeSpace: {
          // Stays true when no name precedes the operator. A device space counts as soon as it is
          // set, even if nothing is painted with it.
          bool is_device = true;
          if (name) {
            auto known = spaces.find(*name);
            if (known == spaces.end())
              known = spaces.emplace(*name, device_space(PdfObject::newName("/" + *name), res, 0, false)).first;
            is_device = known->second;
          }
          if (is_device) device = true;
          else (op == Op::FillSpace ? gs.fill_set : gs.stroke_set) = true;
          break;
        }
        case Op::DeviceColour: device = true; break;
        case Op::PatternColour:
          // With numbers alone scn has no name and needs no judgement, as the current space was
          // judged when set.
          if (name) pattern(*name, res, depth);
          break;
        case Op::Fill: paint(gs, true, false); break;
        case Op::Stroke: paint(gs, false, true); break;
        case Op::FillStroke: paint(gs, true, true); break;
        case Op::RenderMode:
          if (last.getType() == QPDFTokenizer::tt_integer) gs.render = std::atoi(last.getValue().c_str());
          break;
        case Op::ShowText: {
          // Even modes below 7 fill, and 1, 2, 5 and 6 stroke; 3 and 7 paint nothing, so invisible
          // text needs no colour space. Example: after a device-independent cs but no CS, "2 Tr"
          // and a Tj count as device because of the stroke.
          const int m = gs.render;
          paint(gs, m == 0 || m == 2 || m == 4 || m == 6, m == 1 || m == 2 || m == 5 || m == 6);
          break;
        }
        case Op::Shade:
          if (name) {
            if (auto sh = resource(res, "Shading", *name); sh && is_dict_or_stream(*sh)) shading(*sh, res);
          }
          break;
        case Op::PaintXObject:
          if (name) xobject(*name, res, gs, depth);
          break;
        case Op::Other: break;
      }
      // Operands belong to one operator only; without this reset a name could be taken up by a
      // later operator that has none.
      last = QPDFTokenizer::Token();
    }
  }
};

}  // namespace

std::vector<PdfObject> fonts_in_use(const std::vector<PdfObject>& pages) {
  FontWalk walk;
  for (PdfObject p : pages) {
    // Caught page by page, so that one damaged page does not cost the fonts of the others.
    try {
      if (p.isDictionary()) walk.page(p);
    } catch (const std::exception&) {
    }
  }
  return std::move(walk.fonts);
}

PageColour page_colour(PdfObject page, std::size_t content_limit, std::size_t& used) {
  ColourScan scan(content_limit);
  try {
    if (page.isDictionary()) scan.page(page);
  } catch (const std::exception&) {
  }
  // Only streams decoded in full were subtracted, so one that ran into the limit is not part of
  // this number.
  used = content_limit - scan.budget_left();
  // Tested before empty, which is still true when the scan was decided before the page content was
  // complete.
  if (scan.device) return PageColour::Device;
  return scan.empty ? PageColour::Empty : PageColour::Independent;
}

}  // namespace lr
