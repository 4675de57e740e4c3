/*
 * Carries the page to the printer in two halves that must agree. The script runs in the page,
 * works on a clone so the visible DOM stays untouched, and answers JSON text; the function below
 * turns that text into a PrintPage. The halves are tied by the index in the stylesheet path. Size
 * and shape are checked first, and a wrong answer ends in the one text kBroken.
 */
#include "app/pdfexport/snapshot.h"

#include <nlohmann/json.hpp>

namespace lr {

const std::string_view kPrintSnapshotScript = R"js((() => {
  const root = document.documentElement.cloneNode(true);
  for (const s of root.querySelectorAll('script')) s.remove();
  const styles = [];
  for (const s of root.querySelectorAll('style')) {
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.href = '/__print/style-' + styles.length + '.css';
    styles.push(s.textContent);
    s.replaceWith(link);
  }
  return JSON.stringify({ html: '<!DOCTYPE html>\n' + root.outerHTML, styles });
})())js";

namespace {
// Far above any invoice page; the answer comes from our own page, but a
// runaway one must not take the memory.
constexpr std::size_t kMaxSnapshot = 64u << 20;
constexpr std::string_view kBroken = "Die Druckansicht konnte nicht übernommen werden.";
}  // namespace

Expected<PrintPage> print_page_from_snapshot(std::string_view snapshot_json,
                                             std::function<std::optional<PrintAsset>(std::string_view)> resolve,
                                             std::string policy) {
  if (snapshot_json.size() > kMaxSnapshot) return fail(std::string(kBroken));
  // With exceptions off, broken JSON gives a discarded value, which is no object and so fails the
  // next check.
  auto snap = nlohmann::json::parse(snapshot_json, nullptr, false);
  if (!snap.is_object() || !snap.contains("html") || !snap["html"].is_string()) return fail(std::string(kBroken));
  PrintPage page;
  page.html = snap["html"].get<std::string>();
  if (snap.contains("styles")) {
    if (!snap["styles"].is_array()) return fail(std::string(kBroken));
    std::size_t n = 0;
    for (const auto& text : snap["styles"]) {
      if (!text.is_string()) return fail(std::string(kBroken));
      // n counts from 0 in array order, as styles.length does before each push in the script: the
      // second text becomes "/__print/style-1.css".
      page.assets["/__print/style-" + std::to_string(n++) + ".css"] = {"text/css; charset=utf-8",
                                                                       text.get<std::string>()};
    }
  }
  page.resolve = std::move(resolve);
  page.policy = std::move(policy);
  return page;
}

}  // namespace lr
