// A GObject reference held by a C++ object (a member, a container entry), given back when the
// holder goes. Local values use g_autoptr instead.
#pragma once

#include <glib-object.h>

#include <memory>

namespace platform {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// Takes over a reference the caller owns (a new object, or one from g_object_ref).
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

}  // namespace platform
