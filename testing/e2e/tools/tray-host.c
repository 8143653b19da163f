// A desktop panel's tray, as far as the program can tell: a StatusNotifierWatcher on the session
// bus that takes item registrations and says that a host (the panel) shows them. Runs until it
// is killed; prints "ready" once it owns the watcher's name.
#include <gio/gio.h>
#include <stdio.h>

// GDBus checks incoming calls against this description, so a registration whose argument is not
// one string is refused before on_method runs.
static const char* kXml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "<signal name='StatusNotifierHostRegistered'/>"
    "</interface></node>";

static void on_method(GDBusConnection* bus, const gchar* sender, const gchar* path,
                      const gchar* interface, const gchar* method, GVariant* parameters,
                      GDBusMethodInvocation* invocation, gpointer data) {
  (void)sender, (void)interface, (void)data;
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    // "&s" borrows the string from parameters, so it is not freed here. The signal goes out before
    // the reply because returning a value gives up the invocation, which owns parameters.
    const gchar* service = NULL;
    g_variant_get(parameters, "(&s)", &service);
    g_dbus_connection_emit_signal(bus, NULL, path, "org.kde.StatusNotifierWatcher",
                                  "StatusNotifierItemRegistered", g_variant_new("(s)", service),
                                  NULL);
  }
  // Neither method has an out argument, so NULL sends an empty reply. A host registration gets
  // only this answer and no signal.
  g_dbus_method_invocation_return_value(invocation, NULL);
}

static GVariant* on_property(GDBusConnection* bus, const gchar* sender, const gchar* path,
                             const gchar* interface, const gchar* property, GError** error,
                             gpointer data) {
  (void)bus, (void)sender, (void)path, (void)interface, (void)error, (void)data;
  if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  // What remains is RegisteredStatusNotifierItems. Registrations are announced by signal but not
  // stored, so this list reads as empty even after an item has registered.
  return g_variant_new_strv(NULL, 0);
}

static void on_acquired(GDBusConnection* bus, const gchar* name, gpointer data) {
  (void)bus, (void)name, (void)data;
  printf("ready\n");
  // Output to a pipe is buffered, and the program now stays in its main loop; without the flush a
  // waiting reader would not see the line.
  fflush(stdout);
}

// Also runs when the name cannot be had at all: if another watcher owns it, the loop ends and the
// program exits with 0, having never printed "ready".
static void on_lost(GDBusConnection* bus, const gchar* name, gpointer loop) {
  (void)bus, (void)name;
  g_main_loop_quit(loop);
}

int main(void) {
  GError* error = NULL;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (!bus) {
    fprintf(stderr, "tray-host: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, NULL);
  static const GDBusInterfaceVTable vtable = {on_method, on_property, NULL, {0}};
  // The object is registered before the name is requested, so a client that sees the name appear
  // can call it at once.
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable,
                                    NULL, NULL, NULL);
  GMainLoop* loop = g_main_loop_new(NULL, FALSE);
  // DO_NOT_QUEUE makes a taken name fail immediately instead of waiting for its owner to leave.
  // Both callbacks are dispatched by the loop started below.
  g_bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher",
                               G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_acquired, on_lost, loop,
                               NULL);
  g_main_loop_run(loop);
  return 0;
}
