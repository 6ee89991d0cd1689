// serve_assets.h - the live page's files, built into the program from
// host/web/ so that `panelhost serve` needs no files beside it.
#pragma once

#include <cstddef>
#include <string>

namespace panel {

struct WebAsset {
    const char*          path;   // "/index.html", "/app.js", ...
    const char*          type;   // content type
    const unsigned char* data;
    size_t               size;
};

// The built-in file served at `path`, or null.
const WebAsset* find_web_asset(const std::string& path);

}  // namespace panel
