// serve_http.h - the live panel's routes on an HTTP server.
#pragma once

#include "host/serve/serve_live.h"

namespace httplib {
class Server;
}

namespace panel {

// Adds the page's files and the JSON API to `server`; the handlers post
// their work to `live`'s panel thread.  `live` outlives the server.
void install_routes(httplib::Server& server, LivePanel& live);

}  // namespace panel
