#pragma once
// Whether the GL a web view would composite with runs on the processor
// (llvmpipe and the like). Compositing on such a GL costs seconds at start
// and on every PDF page; painting without it is quicker there.

#include <optional>
#include <string>
#include <string_view>

namespace lr {

// What tells software GL from a graphics card on this system.
struct GlFacts {
  std::optional<std::string> libgl_always_software;  // LIBGL_ALWAYS_SOFTWARE
  std::optional<std::string> gallium_driver;         // GALLIUM_DRIVER
  bool gpu_device = false;                           // a render node (/dev/dri/renderD*) or the NVIDIA driver
  std::string renderer;                              // GL_RENDERER of a probe; empty when none was made or it failed
};

// Reads the environment and the devices; asks a probe context for its
// renderer only where a graphics device exists (tens of milliseconds).
GlFacts gl_facts();

// The renderer of a throw-away EGL context (surfaceless, no window), or
// empty when EGL is missing or makes none.
std::string probe_gl_renderer();

bool is_software_gl(const GlFacts& facts);

// Whether the web view should composite on the GPU: `override_value` "1" or
// "0" decides (the setting LR_WEBVIEW_GPU), else not on software GL.
bool gpu_compositing(std::optional<std::string_view> override_value, const GlFacts& facts);

}  // namespace lr
