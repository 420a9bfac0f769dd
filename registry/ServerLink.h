// The registry's view of the layers above it: the server controller, which binds objects'
// internal ports and listens on them, and the hooks that run while an object is destroyed. The
// upper layers install their implementations for as long as they live; while none is installed,
// the registry behaves as if there were no server controller and nothing else to clear.
#pragma once

#include <memory>

#include "platform/ProcessSlot.h"
#include "platform/ThreadService.h"

namespace identsrv {

// A listening binding of the TCP server (IP address and port), defined by the server.
class TServerBinding;
class TTreeNodeData;

// The server controller as the object records use it. Failures are false results or null
// bindings; an exception thrown from here is taken as a failure too.
class TServerControllerLink {
  public:
    virtual ~TServerControllerLink() = default;
    // The controller's service mode.
    virtual TThreadServiceMode Mode() const = 0;
    // Whether the TCP server is active.
    virtual bool ServerActive() const = 0;
    // Adds a binding for the object's port on the configured interface to the server's binding
    // collection and returns it; null when the port is not available or adding failed. The
    // caller makes it the object's binding.
    virtual std::shared_ptr<TServerBinding> AddPort(TTreeNodeData& object) = 0;
    // Starts or stops listening on a binding; whether it succeeded.
    virtual bool StartListeningSocket(TServerBinding& binding) = 0;
    virtual bool StopListeningSocket(TServerBinding& binding) = 0;
    // Whether the binding's socket is allocated (it listens).
    virtual bool Listening(const TServerBinding& binding) const = 0;
    // Deletes the binding from the binding collection when it is still there.
    virtual void DeleteBinding(TServerBinding& binding) = 0;
};

// Work of the console and the modem layer while an object is destroyed (on the main thread).
class TObjectDestroyHooks {
  public:
    virtual ~TObjectDestroyHooks() = default;
    // Clears the console's references to the object (the monitored object, the object open in a
    // dialog).
    virtual void ClearConsoleReferences(TTreeNodeData& object) = 0;
    // Under the lock of the modem list: every modem controller owned by the object gets none.
    virtual void ReleaseModems(TTreeNodeData& object) = 0;
};

namespace detail {

inline TProcessSlot<TServerControllerLink>& ServerControllerSlot() {
    static TProcessSlot<TServerControllerLink> slot;
    return slot;
}

inline TProcessSlot<TObjectDestroyHooks>& ObjectDestroyHooksSlot() {
    static TProcessSlot<TObjectDestroyHooks> slot;
    return slot;
}

}  // namespace detail

// The server controller; null while there is none.
inline std::shared_ptr<TServerControllerLink> ServerController() {
    return detail::ServerControllerSlot().Get();
}

// Makes a server controller the program's for the lifetime of this object; refused
// (std::logic_error) while another is installed.
class TServerControllerInstallation : public TSlotInstallation<TServerControllerLink> {
  public:
    explicit TServerControllerInstallation(std::shared_ptr<TServerControllerLink> controller)
        : TSlotInstallation(detail::ServerControllerSlot(), std::move(controller),
                            "the server controller") {}
};

// The destroy hooks; null while none are installed.
inline std::shared_ptr<TObjectDestroyHooks> ObjectDestroyHooks() {
    return detail::ObjectDestroyHooksSlot().Get();
}

// Installs destroy hooks for the lifetime of this object; refused (std::logic_error) while
// others are installed.
class TObjectDestroyHooksInstallation : public TSlotInstallation<TObjectDestroyHooks> {
  public:
    explicit TObjectDestroyHooksInstallation(std::shared_ptr<TObjectDestroyHooks> hooks)
        : TSlotInstallation(detail::ObjectDestroyHooksSlot(), std::move(hooks),
                            "the object destroy hooks") {}
};

}  // namespace identsrv
