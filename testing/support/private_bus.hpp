#pragma once

// D-Bus for the tests: a private session bus (a dbus-daemon of the test's
// own, no service activation) and fake services on it, each on a GLib
// thread of its own so that the code under test and the fake answer each
// other without deadlock.

#include <gio/gio.h>

#include <functional>
#include <future>
#include <string>

#include "client-runtime/platform/glib_ptr.hpp"
#include "client-runtime/platform/glib_thread.hpp"
#include "client-runtime/platform/session_bus.hpp"
#include "stand_in.hpp"

namespace vantrell::testing {

class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // Empty when the daemon did not start.
  const std::string& address() const { return address_; }
  // Ends the daemon now (every connection to it closes).
  void stop();

 private:
  TempDir dir_;
  runtime::GObjectPtr<GSubprocess> daemon_;
  std::string address_;
};

// One connection to the bus with objects exported by the test.
class FakeService {
 public:
  using MethodHandler =
      std::function<void(const std::string& interface, const std::string& method,
                         GVariant* parameters, GDBusMethodInvocation* invocation)>;
  using PropertyHandler =
      std::function<GVariant*(const std::string& interface, const std::string& property)>;

  explicit FakeService(const std::string& address);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  bool connected() const { return connection_ != nullptr; }
  GDBusConnection* connection() const { return connection_.get(); }
  std::string unique_name() const;

  // Exports every interface of `xml` at `path`; calls are handled on the
  // service's thread.
  bool export_object(const std::string& path, const std::string& xml, MethodHandler methods,
                     PropertyHandler properties = {});
  // Takes a well-known name; false unless it became the primary owner.
  bool own_name(const std::string& name);
  void release_name(const std::string& name);
  // Sends a signal to everybody.
  void emit(const std::string& path, const std::string& interface, const std::string& name,
            GVariant* body);
  // A blocking call from this connection; on failure `error` gets GLib's text.
  runtime::GVariantPtr call(const std::string& destination, const std::string& path,
                            const std::string& interface, const std::string& method,
                            GVariant* parameters, std::string* error = nullptr);

  // Runs `work` on the service's thread and waits for it.
  void run(const std::function<void()>& work);

 private:
  struct Export;
  runtime::GlibThread thread_;
  runtime::GObjectPtr<GDBusConnection> connection_;
  std::vector<std::unique_ptr<Export>> exports_;
};

}  // namespace vantrell::testing
