// The GStreamer 1.x entry points the engine uses, found by name when the
// library is first asked for (ksgstload, gstmovie.h). Only the host's
// GStreamer files include this.
#pragma once

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <string>

// Each pointer takes its type from GStreamer's own headers through decltype, so the compiler
// checks a call through the table against the real signature. A new entry point needs a member
// here and a matching find() in load(); without the second it stays null although loaded is true.
struct KSGstLibrary {
    // Set only once every find() in load() has succeeded and GStreamer has started.
    bool loaded = false;
    decltype(&gst_init_check) init_check = nullptr;
    decltype(&gst_version) version = nullptr;
    decltype(&gst_element_factory_make) factory_make = nullptr;
    decltype(&gst_element_set_state) set_state = nullptr;
    decltype(&gst_element_get_state) get_state = nullptr;
    decltype(&gst_element_get_bus) get_bus = nullptr;
    decltype(&gst_bus_pop_filtered) pop_filtered = nullptr;
    decltype(&gst_bus_timed_pop_filtered) timed_pop_filtered = nullptr;
    // For messages, caps and samples, which are mini objects; elements, buses, factories and
    // plug-in features are GObjects and go to object_unref instead. The two counts are kept
    // differently, so the calls cannot be swapped.
    decltype(&gst_mini_object_unref) mini_object_unref = nullptr;
    decltype(&gst_object_unref) object_unref = nullptr;
    decltype(&gst_element_query_position) query_position = nullptr;
    decltype(&gst_element_query_duration) query_duration = nullptr;
    decltype(&gst_element_seek) seek = nullptr;
    decltype(&gst_sample_get_buffer) sample_get_buffer = nullptr;
    decltype(&gst_sample_get_caps) sample_get_caps = nullptr;
    decltype(&gst_caps_get_structure) caps_get_structure = nullptr;
    decltype(&gst_caps_from_string) caps_from_string = nullptr;
    decltype(&gst_structure_get_int) structure_get_int = nullptr;
    decltype(&gst_structure_get_fraction) structure_get_fraction = nullptr;
    decltype(&gst_buffer_map) buffer_map = nullptr;
    decltype(&gst_buffer_unmap) buffer_unmap = nullptr;
    decltype(&gst_buffer_new_allocate) buffer_new_allocate = nullptr;
    decltype(&gst_buffer_fill) buffer_fill = nullptr;
    decltype(&gst_filename_to_uri) filename_to_uri = nullptr;
    decltype(&gst_pipeline_new) pipeline_new = nullptr;
    decltype(&gst_bin_add) bin_add = nullptr;
    decltype(&gst_element_link) link = nullptr;
    // Takes a variable argument list that must end in nullptr. The compiler converts nothing to
    // the property's type there, so each value has to be passed in exactly that type, as guint(1)
    // is for "max-buffers".
    decltype(&g_object_set) object_set = nullptr;
    decltype(&g_object_get) object_get = nullptr;
    decltype(&g_free) free = nullptr;
    decltype(&g_error_free) error_free = nullptr;
    // The appsink and appsrc calls come from libgstapp, which load() opens beside the core
    // library.
    decltype(&gst_app_sink_try_pull_sample) try_pull_sample = nullptr;
    decltype(&gst_app_sink_try_pull_preroll) try_pull_preroll = nullptr;
    decltype(&gst_app_src_push_buffer) push_buffer = nullptr;
    decltype(&gst_app_src_end_of_stream) end_of_stream = nullptr;
    decltype(&gst_element_factory_find) factory_find = nullptr;
    decltype(&gst_registry_get) registry_get = nullptr;
    decltype(&gst_registry_lookup_feature) lookup_feature = nullptr;
    decltype(&gst_plugin_feature_set_rank) set_rank = nullptr;
    decltype(&g_object_class_find_property) find_property = nullptr;
    decltype(&g_type_fundamental) type_fundamental = nullptr;
    // Major, minor and micro joined by dots: 1, 20 and 3 give "1.20.3".
    std::string versiontext;
};


// The entry points; valid once ksgstload() has answered true.
const KSGstLibrary& ksgst();

// The element factory of that name exists (its plug-in is installed).
bool ksgsthaselement(const char* name);
