/*
 * Gathers what is_software_gl() judges: two environment variables, the presence of a graphics
 * device and the renderer's name. gl_facts() collects the cheap facts first and starts the probe
 * only if they leave the question open. The probe loads EGL, makes a context without a window and
 * reads one string. Each step is nested in the success of the one before, so a failure yields an
 * empty name and undoes only what was set up.
 */
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/sys/gl.h"

namespace lr {

namespace {

// Keeps an unset variable apart from one set to nothing.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

bool has_gpu_device() {
  std::error_code ec;
  // With an error code given, a missing /dev/dri yields an empty range and no exception.
  for (const auto& e : std::filesystem::directory_iterator("/dev/dri", ec))
    if (e.path().filename().string().rfind("renderD", 0) == 0) return true;
  return std::filesystem::exists("/proc/driver/nvidia", ec);
}

}  // namespace

std::string probe_gl_renderer() {
  // Loaded at run time: the command line never needs EGL, and a system
  // without it simply has no probe.
  void* egl = dlopen("libEGL.so.1", RTLD_LAZY | RTLD_LOCAL);
  if (!egl) return {};
  auto sym = [egl](const char* name) { return dlsym(egl, name); };
  auto get_proc = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(sym("eglGetProcAddress"));
  auto query = reinterpret_cast<PFNEGLQUERYSTRINGPROC>(sym("eglQueryString"));
  auto init = reinterpret_cast<PFNEGLINITIALIZEPROC>(sym("eglInitialize"));
  auto terminate = reinterpret_cast<PFNEGLTERMINATEPROC>(sym("eglTerminate"));
  auto bind = reinterpret_cast<PFNEGLBINDAPIPROC>(sym("eglBindAPI"));
  auto choose = reinterpret_cast<PFNEGLCHOOSECONFIGPROC>(sym("eglChooseConfig"));
  auto create = reinterpret_cast<PFNEGLCREATECONTEXTPROC>(sym("eglCreateContext"));
  auto destroy = reinterpret_cast<PFNEGLDESTROYCONTEXTPROC>(sym("eglDestroyContext"));
  auto make_current = reinterpret_cast<PFNEGLMAKECURRENTPROC>(sym("eglMakeCurrent"));
  std::string renderer;
  if (get_proc && query && init && terminate && bind && choose && create && destroy && make_current) {
    // An extension function need not be exported by the library, so it is asked for through
    // eglGetProcAddress and not dlsym.
    auto platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(get_proc("eglGetPlatformDisplayEXT"));
    // Without a display this returns the client extensions, or null where EGL does not support
    // them.
    const char* client = query(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    EGLDisplay dpy = EGL_NO_DISPLAY;
    if (platform_display && client &&
        std::string_view(client).find("EGL_MESA_platform_surfaceless") != std::string_view::npos)
      dpy = platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (dpy != EGL_NO_DISPLAY && init(dpy, &major, &minor)) {
      // The default for EGL_SURFACE_TYPE asks for window support, which a surfaceless display may
      // not offer; 0 drops that demand.
      const EGLint attrs[] = {EGL_SURFACE_TYPE, 0, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
      const EGLint ctx_attrs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
      EGLConfig config = nullptr;
      EGLint n = 0;
      if (bind(EGL_OPENGL_ES_API) && choose(dpy, attrs, &config, 1, &n) && n == 1) {
        EGLContext ctx = create(dpy, config, EGL_NO_CONTEXT, ctx_attrs);
        if (ctx != EGL_NO_CONTEXT) {
          using GetString = const unsigned char* (*)(unsigned);
          auto get_string = reinterpret_cast<GetString>(get_proc("glGetString"));
          constexpr unsigned kGlRenderer = 0x1F01;
          if (get_string && make_current(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
            // The string belongs to GL, so it is copied while the context is still current.
            if (const unsigned char* r = get_string(kGlRenderer)) renderer = reinterpret_cast<const char*>(r);
            // A context that is still current would only be marked for deletion by the destroy
            // call below.
            make_current(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
          }
          destroy(dpy, ctx);
        }
      }
      terminate(dpy);
    }
  }
  // Mesa's drivers stay loaded; closing the library under them is not safe.
  return renderer;
}

GlFacts gl_facts() {
  GlFacts f;
  f.libgl_always_software = env("LIBGL_ALWAYS_SOFTWARE");
  f.gallium_driver = env("GALLIUM_DRIVER");
  f.gpu_device = has_gpu_device();
  // The renderer is still empty at this point, so with a device present only the environment can
  // make this test true and save the probe.
  if (f.gpu_device && !is_software_gl(f)) f.renderer = probe_gl_renderer();
  return f;
}

}  // namespace lr
