#include "tests/manager/support/gtk_warnings.h"

#include <glib.h>

#include <cstring>

namespace kttest {
namespace {

// The record being kept, if any; the GUI thread's only.
std::vector<std::string>* g_record = nullptr;

const char* Field(const GLogField* fields, gsize count, const char* key) {
  for (gsize i = 0; i < count; ++i) {
    if (std::strcmp(fields[i].key, key) == 0 && fields[i].length < 0) {
      return static_cast<const char*>(fields[i].value);
    }
  }
  return nullptr;
}

// GTK writes through GLib's structured log; a writer is all that sees it.
GLogWriterOutput Write(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  const char* domain = Field(fields, count, "GLIB_DOMAIN");
  if (g_record != nullptr && (level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL)) &&
      domain != nullptr && std::strcmp(domain, "Gtk") == 0) {
    const char* message = Field(fields, count, "MESSAGE");
    g_record->push_back(message ? message : "");
  }
  return g_log_writer_default(level, fields, count, nullptr);
}

}  // namespace

GtkWarnings::GtkWarnings() {
  // GLib takes one writer for the life of the process.
  static const bool installed = [] {
    g_log_set_writer_func(Write, nullptr, nullptr);
    return true;
  }();
  (void)installed;
  g_record = &messages_;
}

GtkWarnings::~GtkWarnings() { g_record = nullptr; }

}  // namespace kttest
