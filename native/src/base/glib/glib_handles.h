#pragma once

// One owning type per kind of GLib handle that is not a GObject (those are
// GObjectPtr's), so that no code releases one by hand. GLib, GObject and GIO
// only: the engine's and GTK's own handles are the shell's.

#include <glib-object.h>
#include <memory>

namespace korvane {

// Calls `Release` on the handle it is given: the deleter of one owning type.
template <auto Release> struct Releaser {
    template <typename T> void operator()(T* handle) const { Release(handle); }
};

using BytesPtr = std::unique_ptr<GBytes, Releaser<&g_bytes_unref>>;
using ErrorPtr = std::unique_ptr<GError, Releaser<&g_error_free>>;
// A text GLib allocated (g_strdup, g_file_get_path, ...).
using GCharPtr = std::unique_ptr<char, Releaser<&g_free>>;
using HashTablePtr = std::unique_ptr<GHashTable, Releaser<&g_hash_table_unref>>;
using VariantPtr = std::unique_ptr<GVariant, Releaser<&g_variant_unref>>;
using SourcePtr = std::unique_ptr<GSource, Releaser<&g_source_unref>>;

inline void free_object_list(GList* list)
{
    g_list_free_full(list, g_object_unref);
}

// A list that holds one reference to each of its GObjects.
using ObjectListPtr = std::unique_ptr<GList, Releaser<&free_object_list>>;
// A list whose items it does not own.
using ListPtr = std::unique_ptr<GList, Releaser<&g_list_free>>;

} // namespace korvane
