/*
 * Weighs facts already gathered to tell whether GL is drawn by the processor, and so whether to
 * composite on the GPU. Environment settings count first, then a missing device, then the
 * renderer's name.
 */
#include "core/sys/gl.h"

#include <algorithm>
#include <array>

#include "core/lib/text.h"

namespace lr {

bool is_software_gl(const GlFacts& f) {
  if (f.libgl_always_software && !f.libgl_always_software->empty() && *f.libgl_always_software != "0" &&
      !ascii_eq_ignore_case(*f.libgl_always_software, "false"))
    return true;
  if (f.gallium_driver) {
    const std::string g = ascii_lower(*f.gallium_driver);
    if (g == "llvmpipe" || g == "softpipe" || g == "swr") return true;
  }
  // Without a device the GL in reach is Mesa's software one.
  if (!f.gpu_device) return true;
  const std::string r = ascii_lower(f.renderer);
  static constexpr std::array<std::string_view, 6> kSoftware{"llvmpipe",    "softpipe", "swrast", "software rasterizer",
                                                             "swiftshader", "lavapipe"};
  // A substring is enough, as drivers add details after the name. An empty renderer matches
  // nothing and counts as hardware.
  return std::any_of(kSoftware.begin(), kSoftware.end(),
                     [&](std::string_view s) { return r.find(s) != std::string::npos; });
}

bool gpu_compositing(std::optional<std::string_view> override_value, const GlFacts& facts) {
  // An empty optional equals neither string, so without an override the facts decide.
  if (override_value == "1") return true;
  if (override_value == "0") return false;
  return !is_software_gl(facts);
}

}  // namespace lr
