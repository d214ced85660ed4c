#pragma once
// The two elements of the Vantel plugin and the protocol property they share.

#include <gst/base/gstbasesink.h>
#include <gst/base/gstpushsrc.h>

G_BEGIN_DECLS

// The transport, with the values of zepStreamProtocol.
#define GST_TYPE_VANTEL_PROTOCOL (gst_vantel_protocol_get_type())
GType gst_vantel_protocol_get_type(void);

#define GST_TYPE_VANTEL_SRC (gst_vantel_src_get_type())
G_DECLARE_FINAL_TYPE(GstVantelSrc, gst_vantel_src, GST, VANTEL_SRC, GstPushSrc)

#define GST_TYPE_VANTEL_SINK (gst_vantel_sink_get_type())
G_DECLARE_FINAL_TYPE(GstVantelSink, gst_vantel_sink, GST, VANTEL_SINK, GstBaseSink)

G_END_DECLS

namespace vantel::gst {

constexpr int kDefaultProtocol = 3;  // memory, as Tamber sends
constexpr int kDefaultPort = 0;      // Tamber's default block

// Ports and block numbers are 16-bit; the property takes any integer so that
// a wrong one stops the pipeline with a message instead of being replaced by
// the default with a mere warning.
inline bool portInRange(int port) { return port >= 0 && port <= 65535; }

void installProtocolAndPort(GObjectClass* klass, guint protocolId, guint portId,
                            const char* portBlurb);

}  // namespace vantel::gst
