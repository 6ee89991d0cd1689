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

// The context in force now.  Services read it at every call, so it is read
// in place.
extern CallContext g_current_call;   // the panel thread is the only thread that calls modules
inline const CallContext& current_call() { return g_current_call; }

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

// Within a scope, names the gauge whose module code runs next.  The update
// cycle opens one scope and names each gauge in turn as its phase runs; a
// call nested in a phase opens a scope of its own and gives the gauge back.
inline void set_call_gauge(HostGauge* gauge) { g_current_call.gauge = gauge; }

// The table written into every module's ImportTable entry 15.
const HostServices* host_services_table();

}  // namespace panel
