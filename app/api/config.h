#pragma once
// Per-user state: the configuration folder and the first-start confirmation.

#include <filesystem>
#include <string_view>

namespace lr {

// "<base>/LORVA EDV/R-Udizodod", created (mode 0700) on every call; never
// fails. The base is APPDATA, XDG_CONFIG_HOME, HOME/.config, the account's
// home folder/.config, else a private folder in the temporary folder.
std::filesystem::path config_dir();

inline constexpr std::string_view kTermsVersion = "2026-11-04";
inline constexpr std::string_view kTermsMessage =
    "Bitte das Programm einmal öffnen und die Erststart-Bestätigung abgeben. Danach steht die "
    "Prüfung auch hier zur Verfügung.";

// Whether "terms.json" in config_dir holds the confirmation of this version.
// Read anew at each call; every failure counts as not confirmed.
bool terms_accepted();
// Whether the bytes of a "terms.json" hold that confirmation.
bool terms_text_confirms(std::string_view bytes);

}  // namespace lr
