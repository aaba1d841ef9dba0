// Choices GDK and WebKitGTK take only from the environment, made before GTK
// starts.
//
// Without a GPU device node the only GL is Mesa's software driver, and the
// window paints the page on the CPU (platform/gtk/compositing.hpp). GDK and the
// engine would still start GL in the window's process to learn as much: GDK
// probes GLX when it opens the display, and the engine starts EGL to look for
// a DMA-BUF renderer and for the DRM render node the web process should use.
// Each start loads the driver and, with it, LLVM: on the launch's critical
// path before the web process is spawned (about 150 ms on a 2-core EPYC) and
// about 20 MiB in the window's process. Told instead, neither looks:
//   GDK_GL=disable                    GDK makes no GL context (the window
//                                     uses none: no GtkGLArea);
//   WEBKIT_DISABLE_DMABUF_RENDERER=1  no DMA-BUF renderer; with no GPU and
//                                     acceleration off there is nothing for
//                                     it to carry;
//   WEBKIT_WEB_RENDER_DEVICE_FILE     /dev/null, which is no DRM device: the
//                                     web process makes no GBM device, as
//                                     when the engine finds no render node.
// The web process still starts GL of its own, for WebGL and canvas.
#pragma once

namespace qm::platform::gtk {

// Sets them where the machine has no GPU device, leaving alone any variable
// the environment names already; the programs the window opens for the user
// do not inherit them (platform/posix/process_environment.hpp). On the main
// thread, before GTK starts and while no other thread runs.
void prepareEngineEnvironment();

}  // namespace qm::platform::gtk
