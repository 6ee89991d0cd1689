// services.h - the HostServices table the host gives every module, and the
// record of whose code is running now.
//
// Host services take no context argument, so the host keeps one: before it
// calls into a module (module_init, a routine, a callback, a mouse function)
// it opens a CallScope naming itself and the gauge on whose behalf the call
// runs.  A service reached outside any scope does nothing.
#pragma once

#include "runtime/gauge.h"

struct HostGauge;

namespace panel {

struct Host;

struct CallContext {
    Host*      host  = nullptr;   // host whose module code runs now
    HostGauge* gauge = nullptr;   // gauge it runs for; null in module_init/deinit
};

// The context in force now.
const CallContext& current_call();

// Sets the context for the scope's lifetime and restores the previous one,
// so that nested calls (a routine calling a service that runs a callback)
// keep the right sender.
class CallScope {
public:
    CallScope(Host& host, HostGauge* gauge);
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
private:
    CallContext saved_;
};

// The table written into every module's ImportTable entry 15.
const HostServices* host_services_table();

}  // namespace panel
