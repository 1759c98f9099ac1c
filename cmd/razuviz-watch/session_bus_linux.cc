/*
 * Sends notices to the desktop's notification service through libdbus functions looked up at run
 * time. connect() loads the library, opens a private connection and registers it on the bus;
 * notify() and close() then each build a message, block for the reply and release both. Both go
 * through callService, which differs between them only in the method name and the function that
 * appends arguments. The function table is one static object shared by all connections, while each
 * SessionBus owns its connection. Failures come back as Error values carrying libdbus's own text
 * where it gave one.
 */
#include "session_bus_linux.h"

#include <dlfcn.h>

#include <cstdint>
#include <utility>

#include "format.h"

namespace {

// The few types of libdbus-1's ABI that the calls below pass, declared here
// so that building needs no D-Bus headers. Both structures are filled in by
// the library; each is at least as large as its own.
using DBusBool = uint32_t;
struct DBusConnection;
struct DBusMessage;
// Must go through errorInit before use; message stays null until the library sets an error, and
// takeError allows for that.
struct DBusError {
  const char* name;
  const char* message;
  unsigned int dummy : 5;
  void* padding;
};
struct DBusMessageIter {
  void* opaque[16];
};

// D-Bus type codes are the ASCII letters of its signatures, except that a dict entry is written
// with braces in a signature and has 'e' only as its code.
constexpr int kTypeString = 's';
constexpr int kTypeUInt32 = 'u';
constexpr int kTypeInt32 = 'i';
constexpr int kTypeByte = 'y';
constexpr int kTypeArray = 'a';
constexpr int kTypeVariant = 'v';
constexpr int kTypeDictEntry = 'e';
// Ends the variable argument list of getArgs.
constexpr int kTypeInvalid = 0;

constexpr const char* kLibraryName = "libdbus-1.so.3";

}  // namespace

// Each member's type has to match the C function bound to it in bindAll, since nothing checks the
// two against each other.
struct SessionBus::Library {
  void (*errorInit)(DBusError*);
  void (*errorFree)(DBusError*);
  DBusConnection* (*openPrivate)(const char*, DBusError*);
  DBusBool (*busRegister)(DBusConnection*, DBusError*);
  void (*setExitOnDisconnect)(DBusConnection*, DBusBool);
  void (*close)(DBusConnection*);
  void (*unrefConnection)(DBusConnection*);
  DBusMessage* (*newMethodCall)(const char*, const char*, const char*, const char*);
  void (*unrefMessage)(DBusMessage*);
  void (*initAppend)(DBusMessage*, DBusMessageIter*);
  DBusBool (*appendBasic)(DBusMessageIter*, int, const void*);
  DBusBool (*openContainer)(DBusMessageIter*, int, const char*, DBusMessageIter*);
  DBusBool (*closeContainer)(DBusMessageIter*, DBusMessageIter*);
  DBusMessage* (*sendWithReplyAndBlock)(DBusConnection*, DBusMessage*, int, DBusError*);
  DBusMessage* (*popMessage)(DBusConnection*);
  DBusBool (*getArgs)(DBusMessage*, DBusError*, int, ...);
};

namespace {

// Function is deduced from the member passed in, so the cast takes whatever signature Library
// declares.
template <typename Function>
bool bind(void* handle, const char* name, Function*& function) {
  function = reinterpret_cast<Function*>(::dlsym(handle, name));
  return function != nullptr;
}

// The chain stops at the first name not found, so the dlerror() read by the caller tells of that
// one.
bool bindAll(void* handle, SessionBus::Library& l) {
  return bind(handle, "dbus_error_init", l.errorInit) &&
         bind(handle, "dbus_error_free", l.errorFree) &&
         bind(handle, "dbus_connection_open_private", l.openPrivate) &&
         bind(handle, "dbus_bus_register", l.busRegister) &&
         bind(handle, "dbus_connection_set_exit_on_disconnect", l.setExitOnDisconnect) &&
         bind(handle, "dbus_connection_close", l.close) &&
         bind(handle, "dbus_connection_unref", l.unrefConnection) &&
         bind(handle, "dbus_message_new_method_call", l.newMethodCall) &&
         bind(handle, "dbus_message_unref", l.unrefMessage) &&
         bind(handle, "dbus_message_iter_init_append", l.initAppend) &&
         bind(handle, "dbus_message_iter_append_basic", l.appendBasic) &&
         bind(handle, "dbus_message_iter_open_container", l.openContainer) &&
         bind(handle, "dbus_message_iter_close_container", l.closeContainer) &&
         bind(handle, "dbus_connection_send_with_reply_and_block", l.sendWithReplyAndBlock) &&
         bind(handle, "dbus_connection_pop_message", l.popMessage) &&
         bind(handle, "dbus_message_get_args", l.getArgs);
}

// Loaded once and kept: libdbus is not made to be unloaded.
Result<const SessionBus::Library*> loadLibrary() {
  static SessionBus::Library library;
  // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps the
  // library's symbols from serving other libraries loaded afterwards.
  void* handle = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return Error(format("cannot load %s: %s", kLibraryName, ::dlerror()));
  if (!bindAll(handle, library)) {
    return Error(format("%s lacks a function: %s", kLibraryName, ::dlerror()));
  }
  return &library;
}

// The library's error as ours, and freed.
Error takeError(const SessionBus::Library& l, DBusError& error, std::string_view what) {
  // The text has to be copied into our Error before errorFree releases the message it points to.
  Error taken(format("%s: %s", what, error.message ? error.message : "unknown error"));
  l.errorFree(&error);
  return taken;
}

}  // namespace

// Until the SessionBus is built at the end, nothing owns the connection, so a failure after
// openPrivate has to close and unref it by hand.
Result<SessionBus> SessionBus::connect(const std::string& address) {
  Result<const Library*> loaded = loadLibrary();
  if (!loaded) return loaded.error();
  const Library& l = **loaded;
  DBusError error;
  l.errorInit(&error);
  DBusConnection* connection = l.openPrivate(address.c_str(), &error);
  if (!connection)
    return takeError(l, error, format("cannot connect to the session bus %s", address));
  // A private connection is ours alone to close; the bus going away must not end the program.
  l.setExitOnDisconnect(connection, 0);
  // openPrivate only makes the connection; without registering, it has no name on the bus and
  // cannot call other services.
  if (!l.busRegister(connection, &error)) {
    l.close(connection);
    l.unrefConnection(connection);
    return takeError(l, error, format("the session bus %s did not take us in", address));
  }
  return SessionBus(&l, connection);
}

// Leaves the other object's connection null, so that its destructor does nothing and the
// connection is closed once.
SessionBus::SessionBus(SessionBus&& other) noexcept
    : library_(other.library_), connection_(std::exchange(other.connection_, nullptr)) {}

// A private connection must be closed before its last reference is dropped. The library table is
// static and not ours to free.
SessionBus::~SessionBus() {
  if (!connection_) return;
  auto* connection = static_cast<DBusConnection*>(connection_);
  library_->close(connection);
  library_->unrefConnection(connection);
}

namespace {

// For a string, libdbus wants the address of the char pointer, not the pointer itself.
bool appendString(const SessionBus::Library& l, DBusMessageIter* to, const std::string& text) {
  const char* value = text.c_str();
  return l.appendBasic(to, kTypeString, &value);
}

// hints a{sv}: {"urgency": byte}.
bool appendHints(const SessionBus::Library& l, DBusMessageIter* to, uint8_t urgency) {
  // Each container needs its own iterator, and they close from the inside out: variant, entry,
  // array. A dict entry is opened with a null signature because the array's "{sv}" already gives
  // it.
  DBusMessageIter hints, entry, variant;
  return l.openContainer(to, kTypeArray, "{sv}", &hints) &&
         l.openContainer(&hints, kTypeDictEntry, nullptr, &entry) &&
         appendString(l, &entry, "urgency") &&
         l.openContainer(&entry, kTypeVariant, "y", &variant) &&
         l.appendBasic(&variant, kTypeByte, &urgency) && l.closeContainer(&entry, &variant) &&
         l.closeContainer(&hints, &entry) && l.closeContainer(to, &hints);
}

bool appendNotifyArguments(const SessionBus::Library& l, DBusMessage* message,
                           const NotifyCall& call) {
  DBusMessageIter args, actions;
  l.initAppend(message, &args);
  // The order of these appends makes the message's signature, susssasa{sv}i. The actions array is
  // opened and closed at once, since an empty array must still be present.
  return appendString(l, &args, call.appName) &&
         l.appendBasic(&args, kTypeUInt32, &call.replacesID) &&
         appendString(l, &args, call.appIcon) && appendString(l, &args, call.summary) &&
         appendString(l, &args, call.body) && l.openContainer(&args, kTypeArray, "s", &actions) &&
         l.closeContainer(&args, &actions) && appendHints(l, &args, call.urgency) &&
         l.appendBasic(&args, kTypeInt32, &call.expireTimeout);
}

// A call to the notification service, with its arguments appended by `append`; the
// answer, which the caller unrefs.
template <typename Append>
Result<DBusMessage*> callService(const SessionBus::Library& l, void* connection, const char* method,
                                 Append append) {
  std::string service(kNotificationsService), path(kNotificationsPath);
  // The service's bus name is also the name of its interface, hence the same string twice.
  DBusMessage* message = l.newMethodCall(service.c_str(), path.c_str(), service.c_str(), method);
  if (!message) return Error(format("%s: out of memory", method));
  if (!append(message)) {
    l.unrefMessage(message);
    return Error(format("%s: the call cannot be sent as it is", method));
  }
  DBusError error;
  l.errorInit(&error);
  DBusMessage* reply = l.sendWithReplyAndBlock(static_cast<DBusConnection*>(connection), message,
                                               SessionBus::kReplyTimeoutMs, &error);
  // Sending does not take over our reference, so the message is released here whether or not a
  // reply came.
  l.unrefMessage(message);
  // No reply means a timeout, a lost connection or an error returned by the service, which libdbus
  // puts into `error`. That is how closing a notice already gone fails.
  if (!reply) return takeError(l, error, format("%s did not answer", service));
  return reply;
}

}  // namespace

Result<uint32_t> SessionBus::notify(const NotifyCall& call) {
  const Library& l = *library_;
  Result<DBusMessage*> reply = callService(l, connection_, "Notify", [&](DBusMessage* message) {
    return appendNotifyArguments(l, message, call);
  });
  if (!reply) return reply.error();
  uint32_t id = 0;
  DBusError error;
  l.errorInit(&error);
  // Reads exactly one uint32 into `id`; a reply of another type makes this false. The number is
  // copied out, so the reply can be released before the result is looked at.
  bool read = l.getArgs(*reply, &error, kTypeUInt32, &id, kTypeInvalid);
  l.unrefMessage(*reply);
  dropIncoming();
  if (!read) return takeError(l, error, "Notify's answer");
  return id;
}

Status SessionBus::close(const CloseCall& call) {
  const Library& l = *library_;
  Result<DBusMessage*> reply =
      callService(l, connection_, "CloseNotification", [&](DBusMessage* message) {
        DBusMessageIter args;
        l.initAppend(message, &args);
        return l.appendBasic(&args, kTypeUInt32, &call.id);
      });
  if (!reply) return reply.error();
  l.unrefMessage(*reply);
  dropIncoming();
  return Status();
}

// Signals addressed to us (NotificationClosed, say) would pile up unread.
void SessionBus::dropIncoming() {
  // Takes only what is already queued, such as signals that arrived while a call waited for its
  // reply, and so does not block.
  auto* connection = static_cast<DBusConnection*>(connection_);
  while (DBusMessage* message = library_->popMessage(connection)) library_->unrefMessage(message);
}
