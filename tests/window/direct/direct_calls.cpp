// Runs commands straight through the dispatcher, without window or bridge,
// so the window test can compare the page's answers with these.
//   window_direct_calls '[["open_paths", {"paths": [...]}], ["pdf_bytes", {"id": 1}]]'
// prints one JSON list: each answer as {"ok": value}, {"error": text} or
// {"bytes": SHA-256 in hex, "size": n}.
#include <future>
#include <iostream>

#include <nlohmann/json.hpp>

#include "app/commands/dispatch.h"
#include "core/lib/digest.h"

int main(int argc, char** argv) {
  using json = nlohmann::json;
  if (argc != 2) return 2;
  const json calls = json::parse(argv[1]);
  lr::AppState state;
  json out = json::array();
  for (const auto& c : calls) {
    std::promise<lr::CommandAnswer> done;
    lr::CommandCall call;
    call.name = c[0].get<std::string>();
    call.payload = c[1];
    call.answer = [&](lr::CommandAnswer a) { done.set_value(std::move(a)); };
    if (!lr::invoke_handler(state, call)) return 3;
    const auto answer = done.get_future().get();
    if (const auto* v = std::get_if<json>(&answer)) out.push_back({{"ok", *v}});
    else if (const auto* b = std::get_if<lr::RawBytes>(&answer))
      out.push_back({{"bytes", lr::sha256_hex(b->bytes)}, {"size", b->bytes.size()}});
    else out.push_back({{"error", std::get<lr::Rejection>(answer).message}});
  }
  std::cout << out.dump() << '\n';
  return 0;
}
