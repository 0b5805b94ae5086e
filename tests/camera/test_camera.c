// SPDX-License-Identifier: GPL-3.0-or-later
/* A test camera for the station's tests: a GStreamer plugin whose device provider lists cameras
 * that are not there, each a bin of "videotestsrc is-live=true [! jpegenc]", so that
 * Qt Multimedia's camera code runs on a real pipeline without a webcam. Loaded through
 * GST_PLUGIN_PATH.
 *
 * Configured from the environment when the provider starts (Qt starts it once per process):
 *   NIMBREL_TEST_CAMERAS          number of cameras, 0 to 8 (default 1)
 *   NIMBREL_TEST_CAMERA<n>_NAME   camera n's name (default "Test camera <n>")
 *   NIMBREL_TEST_CAMERA<n>_MODES  its modes, "WIDTHxHEIGHT/FORMAT/FPS" separated by commas, FORMAT
 *                                 a GStreamer raw format (YUY2, NV12, I420, ...) or JPEG
 *                                 (default "640x480/YUY2/30,320x240/NV12/30")
 *   NIMBREL_TEST_CAMERA<n>_SOURCE videotestsrc properties, "name=value" separated by spaces, such
 *                                 as "pattern=gradient" (default: the colour bars)
 *   NIMBREL_TEST_CAMERA<n>_FAIL   when set, the camera is listed but cannot be opened: it reports
 *                                 that it is busy when started, as a webcam in use elsewhere does
 *
 * A camera's modes are either all raw or all JPEG. The first camera is the default one. Cameras
 * are added without DEVICE_ADDED messages (Qt would list each twice) and carry no "device.path".
 *
 * A test makes camera n go away while it runs with the provider's action signal
 *   g_signal_emit_by_name (provider, "remove-camera", n)
 * on the provider of the factory "nimbreltestcameras": the device is removed (DEVICE_REMOVED),
 * and a running camera posts a read error, as an unplugged webcam does, and delivers no more
 * frames. With "stall-camera" the same way, the running camera n stops delivering frames without
 * a word, as a stalled pipeline does; camera n opened afterwards streams again.
 */
#include <gst/gst.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MAX_CAMERAS 8

/* Whether camera n has gone; set by "remove-camera", read by the cameras' streaming threads. */
static gint camera_gone[MAX_CAMERAS];
/* Whether the running camera n is to stall; set by "stall-camera", taken by that camera. */
static gint camera_stall[MAX_CAMERAS];

static const gchar* camera_env(guint index, const gchar* what, gchar* name, gsize size) {
    g_snprintf(name, size, "NIMBREL_TEST_CAMERA%u_%s", index, what);
    return g_getenv(name);
}

/* The caps of one mode, as the camera offers it. */
static GstStructure* parse_mode(const gchar* text) {
    gint width = 0, height = 0, fps = 0;
    gchar format[32] = "";
    if (sscanf(text, " %dx%d/%31[^/]/%d", &width, &height, format, &fps) != 4 || width <= 0 ||
        height <= 0 || fps <= 0) {
        g_warning("test camera: bad mode \"%s\"", text);
        return NULL;
    }
    if (g_ascii_strcasecmp(format, "JPEG") == 0)
        return gst_structure_new("image/jpeg", "width", G_TYPE_INT, width, "height", G_TYPE_INT,
                                 height, "framerate", GST_TYPE_FRACTION, fps, 1, NULL);
    return gst_structure_new("video/x-raw", "format", G_TYPE_STRING, format, "width", G_TYPE_INT,
                             width, "height", G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION,
                             fps, 1, NULL);
}

static GstCaps* camera_modes(guint index) {
    gchar name[64];
    const gchar* text = camera_env(index, "MODES", name, sizeof name);
    gchar** modes = g_strsplit(text ? text : "640x480/YUY2/30,320x240/NV12/30", ",", -1);
    GstCaps* caps = gst_caps_new_empty();
    for (gchar** m = modes; *m; ++m) {
        GstStructure* s = parse_mode(*m);
        if (s)
            gst_caps_append_structure(caps, s);
    }
    g_strfreev(modes);
    return caps;
}

/* ---- The camera's element: a bin with one source pad ---- */

/* The flags are touched by the streaming thread only. */
typedef struct {
    GstBin parent;
    guint index;
    gboolean fails;
    gboolean jpeg;
    GstPad* source; /* videotestsrc's source pad */
    GstPad* output; /* the bin's ghost pad */
    gboolean source_refused, output_refused;
    gboolean gone_reported;
    gboolean stalled;
} NimbrelTestCameraSrc;

typedef struct {
    GstBinClass parent_class;
} NimbrelTestCameraSrcClass;

G_DEFINE_TYPE(NimbrelTestCameraSrc, nimbrel_test_camera_src, GST_TYPE_BIN);

static void nimbrel_test_camera_src_init(NimbrelTestCameraSrc* self) {
    (void)self;
}

static void nimbrel_test_camera_src_finalize(GObject* object) {
    NimbrelTestCameraSrc* self = (NimbrelTestCameraSrc*)object;
    if (self->source)
        gst_object_unref(self->source);
    G_OBJECT_CLASS(nimbrel_test_camera_src_parent_class)->finalize(object);
}

static GstStateChangeReturn nimbrel_test_camera_src_change_state(GstElement* element,
                                                                 GstStateChange transition) {
    NimbrelTestCameraSrc* self = (NimbrelTestCameraSrc*)element;
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED && self->fails) {
        GST_ELEMENT_ERROR(element, RESOURCE, BUSY, ("Device is busy"),
                          ("test camera %u fails to open", self->index));
        return GST_STATE_CHANGE_FAILURE;
    }
    return GST_ELEMENT_CLASS(nimbrel_test_camera_src_parent_class)
        ->change_state(element, transition);
}

static void nimbrel_test_camera_src_class_init(NimbrelTestCameraSrcClass* klass) {
    GST_ELEMENT_CLASS(klass)->change_state = nimbrel_test_camera_src_change_state;
    G_OBJECT_CLASS(klass)->finalize = nimbrel_test_camera_src_finalize;
}

/* On a mode switch Qt relinks the camera to a capsfilter of the new mode. Caps of the old mode
 * that are still on their way would fail there (and a source whose caps fail, with no
 * renegotiation pending, stops for good), so they are dropped, with what follows them, and the
 * source is told to renegotiate. Looked at twice: where the source's caps come out (for JPEG as
 * the encoder will make them), and at the bin's output, where the caps sent again after a relink
 * pass. A camera that has gone reports it once and delivers nothing more. */
static gboolean output_accepts(NimbrelTestCameraSrc* self, GstEvent* event, gboolean at_source) {
    GstCaps* caps;
    gst_event_parse_caps(event, &caps);
    if (at_source && self->jpeg) {
        const GstStructure* raw = gst_caps_get_structure(caps, 0);
        gint width = 0, height = 0, num = 0, den = 1;
        gst_structure_get_int(raw, "width", &width);
        gst_structure_get_int(raw, "height", &height);
        gst_structure_get_fraction(raw, "framerate", &num, &den);
        GstCaps* jpeg =
            gst_caps_new_simple("image/jpeg", "width", G_TYPE_INT, width, "height", G_TYPE_INT,
                                height, "framerate", GST_TYPE_FRACTION, num, den, NULL);
        const gboolean accepted = gst_pad_peer_query_accept_caps(self->output, jpeg);
        gst_caps_unref(jpeg);
        return accepted;
    }
    return gst_pad_peer_query_accept_caps(self->output, caps);
}

static GstPadProbeReturn look_at(NimbrelTestCameraSrc* self, GstPadProbeInfo* info,
                                 gboolean at_source) {
    gboolean* refused = at_source ? &self->source_refused : &self->output_refused;
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
            return GST_PAD_PROBE_OK;
        *refused = !output_accepts(self, event, at_source);
    } else if (at_source && (self->stalled ||
                             g_atomic_int_compare_and_exchange(&camera_stall[self->index], 1, 0))) {
        self->stalled = TRUE;
        return GST_PAD_PROBE_DROP;
    } else if (at_source && g_atomic_int_get(&camera_gone[self->index])) {
        if (!self->gone_reported) {
            self->gone_reported = TRUE;
            GST_ELEMENT_ERROR(self, RESOURCE, READ, ("Could not read from resource."),
                              ("test camera %u went away", self->index));
        }
        return GST_PAD_PROBE_DROP;
    }
    if (!*refused)
        return GST_PAD_PROBE_OK;
    gst_pad_mark_reconfigure(self->source);
    return GST_PAD_PROBE_DROP;
}

static GstPadProbeReturn on_source(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    (void)pad;
    return look_at(data, info, TRUE);
}

static GstPadProbeReturn on_output(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    (void)pad;
    return look_at(data, info, FALSE);
}

static void set_source_properties(GstElement* source, const gchar* text) {
    gchar** pairs = g_strsplit_set(text, " \t", -1);
    for (gchar** p = pairs; *p; ++p) {
        gchar* eq = strchr(*p, '=');
        if (**p == '\0')
            continue;
        if (!eq) {
            g_warning("test camera: bad source property \"%s\"", *p);
            continue;
        }
        *eq = '\0';
        gst_util_set_object_arg(G_OBJECT(source), *p, eq + 1);
    }
    g_strfreev(pairs);
}

static GstElement* make_camera_src(guint index, GstCaps* modes, const gchar* name) {
    NimbrelTestCameraSrc* self =
        g_object_new(nimbrel_test_camera_src_get_type(), "name", name, NULL);
    self->index = index;
    gchar env[64];
    self->fails = camera_env(index, "FAIL", env, sizeof env) != NULL;

    GstElement* source = gst_element_factory_make("videotestsrc", NULL);
    const gboolean jpeg = gst_caps_get_size(modes) > 0 &&
                          gst_structure_has_name(gst_caps_get_structure(modes, 0), "image/jpeg");
    GstElement* encoder = jpeg ? gst_element_factory_make("jpegenc", NULL) : NULL;
    if (!source || (jpeg && !encoder)) {
        g_warning("test camera: videotestsrc or jpegenc missing");
        gst_object_unref(self);
        return NULL;
    }
    g_object_set(source, "is-live", TRUE, NULL);
    const gchar* properties = camera_env(index, "SOURCE", env, sizeof env);
    if (properties)
        set_source_properties(source, properties);

    /* No capsfilter of its own: the source takes the mode from the capsfilter that Qt puts after
     * the camera (one inside would refuse the old mode's caps during a switch and stop the source
     * for good). */
    gst_bin_add_many(GST_BIN(self), source, encoder, NULL);
    GstElement* last = encoder ? encoder : source;
    if (encoder && !gst_element_link(source, encoder)) {
        g_warning("test camera: cannot link its elements");
        gst_object_unref(self);
        return NULL;
    }
    self->jpeg = jpeg;
    self->source = gst_element_get_static_pad(source, "src");
    GstPad* target = gst_element_get_static_pad(last, "src");
    self->output = gst_ghost_pad_new("src", target);
    gst_object_unref(target);
    const GstPadProbeType data = GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM;
    gst_pad_add_probe(self->source, data, on_source, self, NULL);
    gst_pad_add_probe(self->output, data, on_output, self, NULL);
    gst_element_add_pad(GST_ELEMENT(self), self->output);
    return GST_ELEMENT(self);
}

/* ---- The device ---- */

typedef struct {
    GstDevice parent;
    guint index;
} NimbrelTestCamera;

typedef struct {
    GstDeviceClass parent_class;
} NimbrelTestCameraClass;

G_DEFINE_TYPE(NimbrelTestCamera, nimbrel_test_camera, GST_TYPE_DEVICE);

static void nimbrel_test_camera_init(NimbrelTestCamera* self) {
    (void)self;
}

static GstElement* nimbrel_test_camera_create_element(GstDevice* device, const gchar* name) {
    NimbrelTestCamera* self = (NimbrelTestCamera*)device;
    GstCaps* modes = gst_device_get_caps(device);
    GstElement* element = make_camera_src(self->index, modes, name);
    gst_caps_unref(modes);
    return element;
}

static void nimbrel_test_camera_class_init(NimbrelTestCameraClass* klass) {
    GST_DEVICE_CLASS(klass)->create_element = nimbrel_test_camera_create_element;
}

static GstDevice* make_camera(guint index) {
    gchar env[64];
    const gchar* name = camera_env(index, "NAME", env, sizeof env);
    gchar* fallback = g_strdup_printf("Test camera %u", index);
    GstCaps* modes = camera_modes(index);
    GstStructure* properties =
        gst_structure_new("nimbreltestcamera", "is-default", G_TYPE_BOOLEAN, index == 0,
                          "camera.index", G_TYPE_UINT, index, NULL);
    NimbrelTestCamera* camera =
        g_object_new(nimbrel_test_camera_get_type(), "display-name", name ? name : fallback,
                     "device-class", "Video/Source", "caps", modes, "properties", properties, NULL);
    camera->index = index;
    g_free(fallback);
    gst_caps_unref(modes);
    gst_structure_free(properties);
    return GST_DEVICE(camera);
}

/* ---- The provider ---- */

typedef struct {
    GstDeviceProvider parent;
} NimbrelTestCameraProvider;

typedef struct {
    GstDeviceProviderClass parent_class;
} NimbrelTestCameraProviderClass;

G_DEFINE_TYPE(NimbrelTestCameraProvider, nimbrel_test_camera_provider, GST_TYPE_DEVICE_PROVIDER);

static guint camera_count(void) {
    const gchar* text = g_getenv("NIMBREL_TEST_CAMERAS");
    const gint64 n = text ? g_ascii_strtoll(text, NULL, 10) : 1;
    return (guint)CLAMP(n, 0, MAX_CAMERAS);
}

static GList* nimbrel_test_camera_provider_probe(GstDeviceProvider* provider) {
    (void)provider;
    /* Listed last first: the device monitor hands them out in reverse, so that Qt numbers them in
     * index order. */
    GList* cameras = NULL;
    for (guint i = 0; i < camera_count(); ++i)
        if (!g_atomic_int_get(&camera_gone[i]))
            cameras = g_list_prepend(cameras, make_camera(i));
    return cameras;
}

/* The cameras go into the provider's list without DEVICE_ADDED messages; the provider holds the
 * only reference to each. */
static gboolean nimbrel_test_camera_provider_start(GstDeviceProvider* provider) {
    GList* cameras = nimbrel_test_camera_provider_probe(provider);
    GST_OBJECT_LOCK(provider);
    for (GList* c = cameras; c; c = c->next)
        gst_object_set_parent(GST_OBJECT(c->data), GST_OBJECT(provider));
    provider->devices = g_list_concat(provider->devices, cameras);
    GST_OBJECT_UNLOCK(provider);
    return TRUE;
}

static void nimbrel_test_camera_provider_stop(GstDeviceProvider* provider) {
    GST_OBJECT_LOCK(provider);
    GList* cameras = provider->devices;
    provider->devices = NULL;
    GST_OBJECT_UNLOCK(provider);
    for (GList* c = cameras; c; c = c->next)
        gst_object_unparent(GST_OBJECT(c->data));
    g_list_free(cameras);
}

static void remove_camera(GstDeviceProvider* provider, guint index) {
    if (index >= MAX_CAMERAS)
        return;
    g_atomic_int_set(&camera_gone[index], 1);
    GstDevice* found = NULL;
    GST_OBJECT_LOCK(provider);
    for (GList* c = provider->devices; c; c = c->next)
        if (((NimbrelTestCamera*)c->data)->index == index)
            found = gst_object_ref(c->data);
    GST_OBJECT_UNLOCK(provider);
    if (found) {
        gst_device_provider_device_remove(provider, found);
        gst_object_unref(found);
    }
}

static void stall_camera(GstDeviceProvider* provider, guint index) {
    (void)provider;
    if (index < MAX_CAMERAS)
        g_atomic_int_set(&camera_stall[index], 1);
}

static void nimbrel_test_camera_provider_init(NimbrelTestCameraProvider* self) {
    (void)self;
}

static void nimbrel_test_camera_provider_class_init(NimbrelTestCameraProviderClass* klass) {
    GstDeviceProviderClass* provider_class = GST_DEVICE_PROVIDER_CLASS(klass);
    provider_class->probe = nimbrel_test_camera_provider_probe;
    provider_class->start = nimbrel_test_camera_provider_start;
    provider_class->stop = nimbrel_test_camera_provider_stop;
    gst_device_provider_class_set_static_metadata(
        provider_class, "Nimbrel test cameras", "Source/Video",
        "Cameras made of videotestsrc for the station's tests", "Nimbrel");
    g_signal_new_class_handler("remove-camera", G_TYPE_FROM_CLASS(klass),
                               G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION, G_CALLBACK(remove_camera), NULL,
                               NULL, NULL, G_TYPE_NONE, 1, G_TYPE_UINT);
    g_signal_new_class_handler("stall-camera", G_TYPE_FROM_CLASS(klass),
                               G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION, G_CALLBACK(stall_camera), NULL,
                               NULL, NULL, G_TYPE_NONE, 1, G_TYPE_UINT);
}

static gboolean plugin_init(GstPlugin* plugin) {
    return gst_device_provider_register(plugin, "nimbreltestcameras", GST_RANK_PRIMARY,
                                        nimbrel_test_camera_provider_get_type());
}

#define PACKAGE "nimbrel"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, nimbreltestcamera,
                  "Test cameras for the station's tests", plugin_init, "0.1", GST_LICENSE_UNKNOWN,
                  "nimbrel", "nimbrel tests")
