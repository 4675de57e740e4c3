#pragma once
// The update feed's body read into the record of one update check (the
// record and its forms are per-user state, app/prefs/update_state.h).

#include <string_view>

#include "app/prefs/update_state.h"
#include "core/lib/expected.h"

namespace lr {

// Fills the feed's fields of `info` from the feed's body ("neueste" …). The
// error is the JSON reader's description ("json: …").
Expected<std::monostate> read_update_feed(std::string_view body, UpdateInfo& info);

}  // namespace lr
