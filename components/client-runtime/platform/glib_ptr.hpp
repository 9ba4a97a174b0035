#pragma once

// Owning handles of GLib values: each releases its value the way GLib asks
// (unref, free) when it goes, so that no path out of a function leaks one.

#include <gio/gio.h>

#include <memory>
#include <string>

namespace vantrell::runtime {

namespace detail {

struct GObjectRelease {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GVariantRelease {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct GErrorRelease {
  void operator()(GError* error) const { g_error_free(error); }
};
struct GFreeRelease {
  void operator()(gpointer memory) const { g_free(memory); }
};
struct GMainContextRelease {
  void operator()(GMainContext* context) const { g_main_context_unref(context); }
};

}  // namespace detail

// A GObject (connection, cancellable, file, application info, ...) held by
// one reference.
template <class T>
using GObjectPtr = std::unique_ptr<T, detail::GObjectRelease>;
using GVariantPtr = std::unique_ptr<GVariant, detail::GVariantRelease>;
using GErrorPtr = std::unique_ptr<GError, detail::GErrorRelease>;
using GCharPtr = std::unique_ptr<gchar, detail::GFreeRelease>;
using GMainContextPtr = std::unique_ptr<GMainContext, detail::GMainContextRelease>;

// Holds a value built by a g_variant_new*/builder call: its floating reference
// is sunk (nullptr stays empty). A value returned with a full reference
// (g_variant_parse, g_variant_get_child_value, ...) goes into GVariantPtr
// directly: sinking it would add a reference nobody drops.
inline GVariantPtr take_variant(GVariant* value) {
  return GVariantPtr(value ? g_variant_ref_sink(value) : nullptr);
}

// The message of a GLib error, or `fallback` when there is none.
inline std::string error_text(const GError* error, const char* fallback = "unknown error") {
  return error && error->message ? std::string(error->message) : std::string(fallback);
}

}  // namespace vantrell::runtime
