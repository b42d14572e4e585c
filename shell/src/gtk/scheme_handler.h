// Serves the built-in site under the app origin to a web context.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/site.h"

namespace shell::gtk {

// Registers the "velvo" scheme as secure and CORS-enabled (so pages of the
// origin are a secure context with storage, fetch and WebSocket) and answers
// its requests from the table.
void register_app_scheme(WebKitWebContext* context, const SiteTable& site);

}  // namespace shell::gtk
