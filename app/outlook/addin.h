#pragma once
// The program's Outlook add-in for the current user: its registration, the
// Office policy and Outlook resiliency lists that decide whether Outlook
// loads it, its status, the switch, the installer's probe and the CodeBase
// repair at start. Everything reads the registry afresh and keeps nothing.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "app/outlook/registry.h"
#include "app/outlook/session.h"

namespace lr::outlook {

inline constexpr std::string_view kProgId = "LorvaEDV.RUdizodod.OutlookAddin";
inline constexpr std::string_view kClsid = "{7E3B5C1A-4F2D-4B8E-9A61-3C5D2E8F0B47}";
inline constexpr std::string_view kComClass = "LorvaEDV.RUdizodod.OutlookAddin.Connect";
inline constexpr std::string_view kAssembly =
    "LorvaEDV.RUdizodod.OutlookAddin, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null";
inline constexpr std::string_view kRuntimeVersion = "v4.0.30319";
inline constexpr std::string_view kDllName = "LorvaEDV.RUdizodod.OutlookAddin.dll";
inline constexpr std::string_view kClassesRoot = "Software\\Classes";
inline constexpr std::string_view kClassesRoot32 = "Software\\Classes\\Wow6432Node";
inline constexpr std::string_view kAddinKey =
    "Software\\Microsoft\\Office\\Outlook\\Addins\\LorvaEDV.RUdizodod.OutlookAddin";
inline constexpr std::string_view kUserKey = "Software\\LORVA EDV\\R-Udizodod";
inline constexpr std::string_view kSwitchedOffValue = "OutlookAddinAbgeschaltet";
inline constexpr std::array<std::string_view, 2> kOfficeVersions = {"16.0", "15.0"};

inline constexpr std::string_view kPolicyText =
    "Eine Richtlinie Ihres Administrators sperrt dieses Add-in. Das Programm ändert daran nichts.";
inline constexpr std::string_view kMissingText = "Das Outlook-Add-in ist in dieser Installation nicht enthalten.";
inline constexpr std::string_view kRegisterFailedText = "Das Outlook-Add-in konnte nicht angemeldet werden: ";

// "Software\Microsoft\Office\<version>\Outlook\Resiliency\<list>".
std::string resiliency_key(std::string_view version, std::string_view list);

// The folder that holds the running program file, where the add-in's
// sub-folder lies; none when it cannot be told.
std::optional<std::filesystem::path> program_folder();

// --- registration ---

// folder/Outlook/<dll> when that is a file (links followed); never touches
// the file system without a folder.
std::optional<std::filesystem::path> find_outlook_addin_dll(const std::optional<std::filesystem::path>& program_folder);
std::optional<std::uint32_t> read_addin_load_behavior(reg::Registry& r);
// The "file:" URI that .NET loads the add-in from. path: the file's path as
// text (UTF-8). Keeps the verbatim prefix "\\?\" where the shorter form would
// name another file; characters that would end or change a URI path are
// percent-encoded.
std::string codebase_from_path(std::string_view path);
// The COM class below class_root; the status of the first failed call.
reg::Status register_addin_com_class(reg::Registry& r, std::string_view class_root, std::string_view dll_path);
void unregister_outlook_addin(reg::Registry& r);
void set_addin_switched_off(reg::Registry& r, bool switched_off);
// At start: CodeBase values holding "//?/" as earlier versions wrote them are
// written anew by today's rule, which drops the prefix only where the short
// form names the same file.
void repair_addin_codebases(reg::Registry& r);

// --- policy and resiliency lists ---

bool addin_blocked_by_policy(reg::Registry& r);
bool addin_in_disabled_items(reg::Registry& r);
bool disabled_item_is_addin(std::string_view data);

// --- status ---

struct OutlookAddinStatus {
  std::string state;  // policy, off, blocked, pending, no_menu, loaded
  bool enabled = false;
  std::optional<std::uint32_t> loadBehavior;
  std::optional<std::string> connected, ribbonLoaded, outlookVersion, lastError;
  std::optional<std::uint64_t> bits;
  bool performanceException = false;
  bool newOutlookInstalled = false;
  bool newOutlookActive = false;
  bool outlookInstalled = false;
  bool dllAvailable = false;
};
nlohmann::json to_json(const OutlookAddinStatus& s);

OutlookAddinStatus outlook_addin_status(reg::Registry& r, const std::optional<std::filesystem::path>& folder,
                                        const std::filesystem::path& config);

// --- switch and commands ---

// The status after the switch, or a German message.
std::variant<OutlookAddinStatus, std::string> set_outlook_addin(reg::Registry& r,
                                                                const std::optional<std::filesystem::path>& folder,
                                                                bool on, const std::filesystem::path& config);
// Removes the performance exception, then answers the status.
OutlookAddinStatus outlook_clear_exception(reg::Registry& r, const std::optional<std::filesystem::path>& folder,
                                           const std::filesystem::path& config);

// The installer's probe: 0 nothing speaks against the add-in, 3 something
// does, 4 not the session's user or a registration without LoadBehavior.
int preselect_check(reg::Registry& r, const SessionUsers& users);

}  // namespace lr::outlook
