// The choice between compositing on the GPU and painting without it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "core/sys/gl.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace lr {
namespace {

GlFacts card(std::string renderer) {
  GlFacts f;
  f.gpu_device = true;
  f.renderer = std::move(renderer);
  return f;
}

TEST(Gl, SoftwareRenderersAndSettingsAreKnown) {
  struct Case {
    const char* what;
    GlFacts facts;
    bool software;
  };
  GlFacts forced = card("Mesa Intel(R) UHD Graphics 620 (KBL GT2)");
  forced.libgl_always_software = "1";
  GlFacts forced_off = forced;
  forced_off.libgl_always_software = "0";
  GlFacts gallium = card("AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)");
  gallium.gallium_driver = "LLVMpipe";
  const Case cases[] = {
      {"no device at all", GlFacts{}, true},
      {"llvmpipe on a render node", card("llvmpipe (LLVM 15.0.6, 256 bits)"), true},
      {"softpipe", card("softpipe"), true},
      {"classic swrast", card("Software Rasterizer"), true},
      {"SwiftShader", card("Google SwiftShader"), true},
      {"an Intel card", card("Mesa Intel(R) UHD Graphics 620 (KBL GT2)"), false},
      {"an NVIDIA card", card("NVIDIA GeForce RTX 3060/PCIe/SSE2"), false},
      // The probe failed on a device: keep compositing, as before.
      {"a device whose probe failed", card(""), false},
      {"LIBGL_ALWAYS_SOFTWARE=1 on a card", forced, true},
      {"LIBGL_ALWAYS_SOFTWARE=0 on a card", forced_off, false},
      {"GALLIUM_DRIVER=llvmpipe on a card", gallium, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_software_gl(c.facts), c.software) << c.what;
    EXPECT_EQ(gpu_compositing(std::nullopt, c.facts), !c.software) << c.what;
  }
}

TEST(Gl, TheSettingOverridesTheChoice) {
  const GlFacts software;
  const GlFacts hardware = card("Mesa Intel(R) Iris(R) Xe Graphics (TGL GT2)");
  EXPECT_TRUE(gpu_compositing("1", software));
  EXPECT_FALSE(gpu_compositing("0", hardware));
  // Anything else leaves the choice to the facts.
  EXPECT_FALSE(gpu_compositing("ja", software));
  EXPECT_TRUE(gpu_compositing("", hardware));
}

TEST(Gl, FactsReadTheEnvironment) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "true", 1);
  setenv("GALLIUM_DRIVER", "softpipe", 1);
  const GlFacts f = gl_facts();
  unsetenv("LIBGL_ALWAYS_SOFTWARE");
  unsetenv("GALLIUM_DRIVER");
  EXPECT_EQ(f.libgl_always_software, "true");
  EXPECT_EQ(f.gallium_driver, "softpipe");
  // Forced to software, no probe is needed.
  EXPECT_TRUE(f.renderer.empty());
  EXPECT_TRUE(is_software_gl(f));
}

TEST(Gl, TheProbeNamesARendererOrNone) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler mesa_keeps;  // Mesa keeps a little after eglTerminate
#endif
  const std::string r = probe_gl_renderer();
  std::cout << "renderer: " << (r.empty() ? "(none)" : r) << "\n";
  // Without a graphics device Mesa renders on the processor, if it renders at all.
  std::error_code ec;
  if (!std::filesystem::exists("/dev/dri", ec)) {
    if (!r.empty()) {
      EXPECT_TRUE(is_software_gl(card(r))) << r;
    }
    EXPECT_TRUE(is_software_gl(gl_facts()));
  }
}

}  // namespace
}  // namespace lr
