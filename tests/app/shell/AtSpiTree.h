// Reads another program's windows from the accessibility bus (AT-SPI over D-Bus), as a screen
// reader would: its top-level windows, their controls with role, name, text, states and
// screen rectangle. Every read is one blocking D-Bus call to the program (no cache), bounded
// by a short timeout; an object that has gone reads as empty. Needs a QCoreApplication in this
// process; the bus is the one that the session bus's org.a11y.Bus names. Header-only.
#pragma once

#include <sys/types.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QRect>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// One accessible object: the bus name of its program and its object path.
struct AtSpiNode {
  QString service;
  QString path;
};

// What a search looks at, read once per object.
struct AtSpiInfo {
  AtSpiNode node;
  std::string role;  // the role's name: "push button", "label", "dialog", "cell", ...
  std::string name;
};

class AtSpiTree {
 public:
  // AT-SPI state numbers (the bit index in the state set).
  static constexpr int kActive = 1;
  static constexpr int kChecked = 4;
  static constexpr int kEnabled = 8;
  static constexpr int kFocused = 12;
  static constexpr int kShowing = 25;

  // Connects to the accessibility bus of the session bus at the address; Ready() tells.
  explicit AtSpiTree(const std::string& sessionBusAddress)
      : session_(QDBusConnection::connectToBus(QString::fromStdString(sessionBusAddress),
                                               "e2e-session")),
        bus_(QDBusConnection(QString())) {
    QDBusMessage ask = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus",
                                                      "org.a11y.Bus", "GetAddress");
    const QDBusMessage reply = session_.call(ask, QDBus::Block, kTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
    bus_ = QDBusConnection::connectToBus(reply.arguments().at(0).toString(), "e2e-a11y");
  }
  ~AtSpiTree() {
    QDBusConnection::disconnectFromBus("e2e-a11y");
    QDBusConnection::disconnectFromBus("e2e-session");
  }
  AtSpiTree(const AtSpiTree&) = delete;
  AtSpiTree& operator=(const AtSpiTree&) = delete;

  bool Ready() const { return bus_.isConnected(); }

  // The application object of the process, when it is on the bus.
  std::optional<AtSpiNode> Application(pid_t pid) const {
    const QDBusMessage names = call({"org.freedesktop.DBus", "/org/freedesktop/DBus"},
                                    "org.freedesktop.DBus", "ListNames", {});
    if (names.arguments().isEmpty()) return std::nullopt;
    for (const QString& name : names.arguments().at(0).toStringList()) {
      if (!name.startsWith(':')) continue;
      const QDBusMessage owner =
          call({"org.freedesktop.DBus", "/org/freedesktop/DBus"}, "org.freedesktop.DBus",
               "GetConnectionUnixProcessID", {name});
      if (!owner.arguments().isEmpty() && owner.arguments().at(0).toUInt() == uint(pid)) {
        return AtSpiNode{name, "/org/a11y/atspi/accessible/root"};
      }
    }
    return std::nullopt;
  }

  std::vector<AtSpiNode> Children(const AtSpiNode& node) const {
    std::vector<AtSpiNode> children;
    const QDBusMessage reply = call(node, kAccessible, "GetChildren", {});
    if (reply.arguments().isEmpty()) return children;
    const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
      QString service;
      QDBusObjectPath path;
      list.beginStructure();
      list >> service >> path;
      list.endStructure();
      children.push_back({service, path.path()});
    }
    list.endArray();
    return children;
  }

  std::string Role(const AtSpiNode& node) const {
    return firstString(call(node, kAccessible, "GetRoleName", {}));
  }

  std::string Name(const AtSpiNode& node) const {
    const QDBusMessage reply = call(node, "org.freedesktop.DBus.Properties", "Get",
                                    {QString(kAccessible), QString("Name")});
    if (reply.arguments().isEmpty()) return "";
    return reply.arguments().at(0).value<QDBusVariant>().variant().toString().toStdString();
  }

  // The text of an editable or text object (a line edit's content).
  std::string Text(const AtSpiNode& node) const {
    return firstString(call(node, "org.a11y.atspi.Text", "GetText", {0, -1}));
  }

  bool Has(const AtSpiNode& node, int state) const {
    const QDBusMessage reply = call(node, kAccessible, "GetState", {});
    if (reply.arguments().isEmpty()) return false;
    QList<uint> words;
    reply.arguments().at(0).value<QDBusArgument>() >> words;
    const int word = state / 32;
    return word < words.size() && (words.at(word) >> (state % 32) & 1u) != 0;
  }

  // The rectangle on the screen; empty when unknown.
  QRect Extents(const AtSpiNode& node) const {
    const QDBusMessage reply = call(node, "org.a11y.atspi.Component", "GetExtents", {0u});
    if (reply.arguments().isEmpty()) return {};
    int x = 0, y = 0, w = 0, h = 0;
    const QDBusArgument box = reply.arguments().at(0).value<QDBusArgument>();
    box.beginStructure();
    box >> x >> y >> w >> h;
    box.endStructure();
    return {x, y, w, h};
  }

  // Every object under the node (depth first, the node excluded) for which the predicate
  // holds, down to the depth.
  std::vector<AtSpiInfo> FindAll(const AtSpiNode& under,
                                 const std::function<bool(const AtSpiInfo&)>& wanted,
                                 int depth = 12) const {
    std::vector<AtSpiInfo> found;
    walk(under, wanted, depth, found);
    return found;
  }
  // The objects under the node, one a line, indented by depth: role, name, text, rectangle.
  std::string Outline(const AtSpiNode& under, int depth = 12, int indent = 0) const {
    std::string out;
    if (depth <= 0) return out;
    for (const AtSpiNode& child : Children(under)) {
      const QRect r = Extents(child);
      out += std::string(indent * 2, ' ') + Role(child) + " \"" + Name(child) + "\" text \"" +
             Text(child) + "\" at " + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
             std::to_string(r.width()) + "x" + std::to_string(r.height()) +
             (Has(child, kEnabled) ? "" : " disabled") + (Has(child, kChecked) ? " checked" : "") +
             "\n" + Outline(child, depth - 1, indent + 1);
    }
    return out;
  }

  std::optional<AtSpiInfo> Find(const AtSpiNode& under, const std::string& role,
                                const std::string& name, int depth = 12) const {
    const std::vector<AtSpiInfo> all = FindAll(
        under, [&](const AtSpiInfo& i) { return i.role == role && i.name == name; }, depth);
    if (all.empty()) return std::nullopt;
    return all.front();
  }

 private:
  static constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
  static constexpr int kTimeoutMs = 3000;

  QDBusMessage call(const AtSpiNode& node, const char* interface, const char* method,
                    const QVariantList& arguments) const {
    QDBusMessage message = QDBusMessage::createMethodCall(node.service, node.path, interface,
                                                          method);
    message.setArguments(arguments);
    QDBusMessage reply = bus_.call(message, QDBus::Block, kTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) return QDBusMessage();
    return reply;
  }

  static std::string firstString(const QDBusMessage& reply) {
    return reply.arguments().isEmpty() ? "" : reply.arguments().at(0).toString().toStdString();
  }

  void walk(const AtSpiNode& node, const std::function<bool(const AtSpiInfo&)>& wanted,
            int depth, std::vector<AtSpiInfo>& found) const {
    if (depth <= 0) return;
    for (const AtSpiNode& child : Children(node)) {
      const AtSpiInfo info{child, Role(child), Name(child)};
      if (wanted(info)) found.push_back(info);
      walk(child, wanted, depth - 1, found);
    }
  }

  QDBusConnection session_;
  QDBusConnection bus_;
};
