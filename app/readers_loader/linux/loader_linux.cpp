// The readers of the light program: the module named LR_READERS_MODULE in the
// folder of the running program's own file, loaded on first use. The place
// comes from /proc/self/exe alone; no search path or variable of the
// environment can put another file in its stead.
#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "app/readers/readers.h"
#include "core/sys/process.h"
#include "lr_version.h"

namespace lr {

namespace {

constexpr std::string_view kModuleFile = LR_READERS_MODULE;

std::string refusal(std::string_view place, std::string_view detail) {
  return "Der Programmteil zum Lesen von PDF-Dateien und E-Mails (" + std::string(place) +
         ") fehlt oder lässt sich nicht laden; bitte das Programm neu installieren. Technische Meldung: " +
         std::string(detail);
}

Expected<const Readers*> load_module() {
  const auto exe = executable_path();
  if (!exe) return fail(refusal(kModuleFile, "Der Ort des Programms ist unbekannt."));
  const std::filesystem::path file = exe->parent_path() / kModuleFile;
  // Never unloaded: the readers' answers and state live as long as the process.
  void* module = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = ::dlerror();
    return fail(refusal(file.string(), why ? why : "unbekannt"));
  }
  const auto entry = reinterpret_cast<ReadersEntry>(::dlsym(module, kReadersEntry));
  const Readers* table = entry ? entry() : nullptr;
  if (!table) return fail(refusal(file.string(), "Einstiegspunkt fehlt."));
  if (table->version != kProgramVersion || table->layout != readers_layout())
    return fail(refusal(file.string(),
                        "Das Modul gehört zu einer anderen Programmversion (" + std::string(table->version) + ")."));
  return table;
}

}  // namespace

Expected<const Readers*> readers() {
  static const Expected<const Readers*> loaded = load_module();
  return loaded;
}

}  // namespace lr
