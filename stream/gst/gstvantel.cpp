// The Vantel plugin: vantelsrc receives frames from a Vantel sender, such as
// Tamber's stream output; vantelsink sends a pipeline's frames to a Vantel
// receiver.

#include <gst/gst.h>

#include "VantelElements.h"

GType gst_vantel_protocol_get_type(void) {
    static GType type = 0;
    if (g_once_init_enter(&type)) {
        static const GEnumValue values[] = {
            {3, "Shared memory block on this machine", "memory"},
            {1, "UDP", "udp"},
            {2, "TCP", "tcp"},
            {0, nullptr, nullptr},
        };
        g_once_init_leave(&type, g_enum_register_static("GstVantelProtocol", values));
    }
    return type;
}

namespace vantel::gst {

void installProtocolAndPort(GObjectClass* klass, guint protocolId, guint portId,
                            const char* portBlurb) {
    const auto flags =
        GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY);
    g_object_class_install_property(
        klass, protocolId,
        g_param_spec_enum("protocol", "Protocol", "Transport: memory, udp or tcp",
                          GST_TYPE_VANTEL_PROTOCOL, kDefaultProtocol, flags));
    g_object_class_install_property(
        klass, portId,
        g_param_spec_int("port", "Port", portBlurb, G_MININT, G_MAXINT, kDefaultPort, flags));
}

}  // namespace vantel::gst

namespace {

gboolean pluginInit(GstPlugin* plugin) {
    return gst_element_register(plugin, "vantelsrc", GST_RANK_NONE, GST_TYPE_VANTEL_SRC) &&
           gst_element_register(plugin, "vantelsink", GST_RANK_NONE, GST_TYPE_VANTEL_SINK);
}

}  // namespace

// The plugin macro refers to PACKAGE by name.
#define PACKAGE "tamber"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, vantel,
                  "Raw video frames to and from Vantel senders and receivers", pluginInit,
                  VANTEL_GST_VERSION, "unknown", PACKAGE, "Tamber project")
